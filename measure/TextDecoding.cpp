// Byte-order marks and UTF-16 into UTF-8.
#include "TextDecoding.h"

namespace measure
{
namespace
{
// Puts the low six bits into each trailing byte and the rest into the lead byte: 0x20ac becomes e2
// 82 ac. Surrogates are not tested here; fromUtf16 has already joined or refused them.
void appendUtf8 (std::string& out, unsigned long cp)
{
    if (cp < 0x80)
        out += static_cast<char> (cp);
    else if (cp < 0x800)
    {
        out += static_cast<char> (0xc0 | (cp >> 6));
        out += static_cast<char> (0x80 | (cp & 0x3f));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char> (0xe0 | (cp >> 12));
        out += static_cast<char> (0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (cp & 0x3f));
    }
    else
    {
        out += static_cast<char> (0xf0 | (cp >> 18));
        out += static_cast<char> (0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char> (0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (cp & 0x3f));
    }
}

bool fromUtf16 (const std::string& bytes, bool bigEndian, std::string& utf8, std::string& error)
{
    // Units are read in pairs of bytes, so this check also keeps unit() from reading past the end.
    if (bytes.size() % 2 != 0)
    {
        error = "UTF-16 text with an odd number of bytes";
        return false;
    }
    auto unit = [&] (std::size_t i) {
        const auto hi = static_cast<unsigned char> (bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char> (bytes[bigEndian ? i + 1 : i]);
        return static_cast<unsigned long> (hi << 8 | lo);
    };
    utf8.clear();
    utf8.reserve (bytes.size() / 2);
    // Starts at 2 to skip the byte-order mark that decodeText has recognised.
    for (std::size_t i = 2; i < bytes.size(); i += 2)
    {
        unsigned long cp = unit (i);
        if (cp >= 0xd800 && cp < 0xdc00 && i + 2 < bytes.size() && unit (i + 2) >= 0xdc00 && unit (i + 2) < 0xe000)
        {
            // Each half carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600. The extra step of i consumes the second half.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (unit (i + 2) - 0xdc00);
            i += 2;
        }
        else if (cp >= 0xd800 && cp < 0xe000)
        {
            // On this failure utf8 still holds the text converted so far, so callers must go by
            // the return value.
            error = "UTF-16 text with a lone surrogate";
            return false;
        }
        appendUtf8 (utf8, cp);
    }
    return true;
}
} // namespace

bool decodeText (const std::string& bytes, std::string& utf8, std::string& error)
{
    // compare() shortens the range to what bytes holds, so input shorter than the mark, even
    // empty, simply does not match.
    auto startsWith = [&bytes] (const char* bom, std::size_t n) { return bytes.compare (0, n, bom, n) == 0; };
    if (startsWith ("\xff\xfe", 2))
        return fromUtf16 (bytes, false, utf8, error);
    if (startsWith ("\xfe\xff", 2))
        return fromUtf16 (bytes, true, utf8, error);
    utf8 = startsWith ("\xef\xbb\xbf", 3) ? bytes.substr (3) : bytes;
    // UTF-16 without a mark usually has zero bytes in it and is refused here along with binary
    // data.
    if (utf8.find ('\0') != std::string::npos)
    {
        error = "not a text file";
        return false;
    }
    return true;
}
} // namespace measure
