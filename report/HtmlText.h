// Text for HTML documents: escaping and the few number formats the report writes.
#pragma once

#include <string>
#include <string_view>

namespace html
{
/** Text made safe as HTML content and as a quoted attribute value: & < > " ' become character
    references, and control characters other than tab and line feed (which no page may carry) become
    U+FFFD, as do the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
    U+2069), which would reorder the text after them. Other bytes pass as they are, so UTF-8 stays
    UTF-8. */
std::string escape (std::string_view text);

/** A number with a fixed count of decimals ("%.*f"), with no "-0.0". */
std::string fixed (double value, int decimals);
} // namespace html
