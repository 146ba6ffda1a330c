// Byte order marks and UTF-16 in text files.
#include "TextEncoding.h"

namespace textencoding
{
namespace
{
// Turns the bytes of a text file into UTF-8, judging the format by the first two or three bytes. A
// UTF-8 mark is cut off; a UTF-16 mark selects the byte order for a unit-by-unit conversion that
// joins surrogate pairs and appends each code point as one to four bytes. Bytes with neither mark
// pass through unchanged. The lenient and the strict entry point share this conversion, and the
// strict one takes its result from whether an error text was set.
void append (std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char> (c);
    else if (c < 0x800)
    {
        out += static_cast<char> (0xc0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xe0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char> (0xf0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
}

/** Lone surrogates and a cut last unit become U+FFFD; strictly, they make the text unreadable. */
std::string fromUtf16 (const std::string& bytes, bool bigEndian, bool strict = false, std::string* error = nullptr)
{
    // Strict calls must pass a non-null error, since it is written here without a check.
    if (strict && bytes.size() % 2 != 0)
    {
        *error = "UTF-16 text with an odd number of bytes";
        return {};
    }
    std::string out;
    out.reserve (bytes.size() / 2);
    auto unit = [&] (std::size_t i) {
        const auto a = static_cast<unsigned char> (bytes[i]), b = static_cast<unsigned char> (bytes[i + 1]);
        return static_cast<char32_t> (bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    constexpr char32_t replacement = 0xfffd;
    // Starts at 2 to step over the mark the callers have already matched. With 5 bytes only the
    // unit at 2 is read; byte 4 is half a unit and is handled after the loop.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        const char32_t first = unit (i);
        if (first >= 0xd800 && first <= 0xdbff && i + 3 < bytes.size())
        {
            const char32_t second = unit (i + 2);
            if (second >= 0xdc00 && second <= 0xdfff)
            {
                // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                append (out, 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00));
                // Skips the second surrogate; the loop's own step skips the first.
                i += 2;
                continue;
            }
        }
        if (strict && first >= 0xd800 && first <= 0xdfff)
        {
            *error = "UTF-16 text with a lone surrogate";
            return {};
        }
        append (out, first >= 0xd800 && first <= 0xdfff ? replacement : first);
    }
    if (bytes.size() % 2 != 0)
        append (out, replacement); // a cut last unit is not dropped silently
    return out;
}
} // namespace

std::string toUtf8 (const std::string& bytes)
{
    if (bytes.size() >= 3 && bytes.compare (0, 3, "\xEF\xBB\xBF") == 0)
        return bytes.substr (3);
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return fromUtf16 (bytes, false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return fromUtf16 (bytes, true);
    return bytes;
}

bool toUtf8Strict (const std::string& bytes, std::string& utf8, std::string& error)
{
    error.clear();
    const bool utf16 = bytes.size() >= 2 && (bytes.compare (0, 2, "\xFF\xFE") == 0 || bytes.compare (0, 2, "\xFE\xFF") == 0);
    if (utf16)
        utf8 = fromUtf16 (bytes, bytes[0] == '\xFE', true, &error);
    else
        utf8 = toUtf8 (bytes);
    // Only text without a UTF-16 mark is searched, so a zero unit in marked UTF-16 is accepted. On
    // this failure utf8 still holds the text, whereas a failed UTF-16 conversion leaves it empty.
    if (error.empty() && ! utf16 && utf8.find ('\0') != std::string::npos)
        error = "not a text file";
    return error.empty();
}
} // namespace textencoding
