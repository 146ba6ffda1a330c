// Text files as the measurement programs write them: UTF-8 with or without a byte-order mark, or UTF-16
// in either byte order with one, all made plain UTF-8.
#pragma once

#include <string>

namespace measure
{
/** Decodes bytes into UTF-8 text: a UTF-8 BOM is dropped, UTF-16 LE or BE (with its BOM) converted.
    Returns false with a reason for text that cannot be decoded (an odd UTF-16 length, a lone
    surrogate, a NUL byte in text without a UTF-16 BOM). */
bool decodeText (const std::string& bytes, std::string& utf8, std::string& error);
} // namespace measure
