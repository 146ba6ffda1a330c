// Text files as editors save them: a UTF-8 byte order mark, or UTF-16 with its mark (what
// Windows Notepad writes), read as the plain UTF-8 every reader here expects.
#pragma once

#include <string>

namespace textencoding
{
/** The bytes as UTF-8 text: a leading UTF-8 mark removed; UTF-16 LE or BE with a mark converted
    (unpaired surrogates become U+FFFD). Anything else is returned as it is. */
std::string toUtf8 (const std::string& bytes);
} // namespace textencoding
