// HTML escaping and number text.
#include "HtmlText.h"

#include <cmath>
#include <cstdio>

namespace html
{
std::string escape (std::string_view text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) would reorder
        // what follows them on the page: a title could show another name or value than it holds.
        if (c == '\xE2' && i + 2 < text.size())
        {
            const auto second = static_cast<unsigned char> (text[i + 1]), third = static_cast<unsigned char> (text[i + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9))
            {
                out += "\xEF\xBF\xBD";
                i += 2;
                continue;
            }
        }
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n': out += c; break;
            default:
                if ((c >= 0 && c < 0x20) || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += c;
                break;
        }
    }
    return out;
}

std::string fixed (double value, int decimals)
{
    char buffer[48];
    std::snprintf (buffer, sizeof buffer, "%.*f", decimals, value);
    // Values that round to zero are written without a sign.
    const double rounded = std::atof (buffer);
    if (rounded == 0.0 && buffer[0] == '-')
        return buffer + 1;
    return buffer;
}
} // namespace html
