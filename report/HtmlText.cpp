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
    for (const char c : text)
    {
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
