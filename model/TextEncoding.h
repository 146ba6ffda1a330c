// Text files as editors save them: a UTF-8 byte order mark, or UTF-16 with its mark (what
// Windows Notepad writes), read as the plain UTF-8 every reader here expects.
#pragma once

#include <string>

namespace textencoding
{
/** The bytes as UTF-8 text: a leading UTF-8 mark removed; UTF-16 LE or BE with a mark converted
    (unpaired surrogates become U+FFFD). Anything else is returned as it is. */
std::string toUtf8 (const std::string& bytes);

/** As toUtf8 for readers that must not guess (measurements): false with the reason for what cannot
    be text (UTF-16 of an odd length or with a lone surrogate, a NUL byte outside UTF-16). */
bool toUtf8Strict (const std::string& bytes, std::string& utf8, std::string& error);
} // namespace textencoding
