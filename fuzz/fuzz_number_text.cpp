// The number formatter and scanners: any format within any buffer, any text to scan, and every
// parameter format's text read back close to the value it was written from.
//
// Input: byte 0 the output buffer size (1 + byte % 64); bytes 1-8 a double and 9-12 an int (little
// endian) for the conversions; then a format, a NUL, and the text "%s" writes. The format is also
// scanned as a number.
#include "FuzzChecks.h"

#include "model/NumberText.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
enum class Argument { integer, text, real };

/** The arguments a format takes, in order, as the formatter walks it (at most three). */
std::vector<Argument> argumentsOf (const std::string& format, std::size_t& usableLength)
{
    std::vector<Argument> arguments;
    std::size_t i = 0;
    usableLength = format.size();
    while (i < format.size())
    {
        if (format[i++] != '%')
            continue;
        bool hasWidth = false; // above 0
        bool precisionMode = false;
        while (i < format.size() && std::strchr ("+.k0123456789", format[i]) != nullptr)
        {
            if (format[i] == '.' || format[i] == 'k')
                precisionMode = true;
            else if (format[i] >= '1' && format[i] <= '9' && ! precisionMode)
                hasWidth = true;
            ++i;
        }
        if (i >= format.size())
            break;
        const char code = format[i++];
        if (code == 'n' && hasWidth && i < format.size())
            ++i;
        if (code != 'c' && code != 'd' && code != 'x' && code != 's' && code != 'f')
            continue;
        if (arguments.size() == 3)
        {
            usableLength = i - 1;
            while (format[usableLength] != '%')
                --usableLength;
            break;
        }
        arguments.push_back (code == 's' ? Argument::text : code == 'f' ? Argument::real : Argument::integer);
    }
    return arguments;
}

struct Values
{
    int integer;
    const char* text;
    double real;
};

template <typename... Given>
int format (char* out, std::size_t size, const char* f, const std::vector<Argument>& arguments, const Values& v,
            Given... given)
{
    if constexpr (sizeof...(Given) < 3)
    {
        if (sizeof...(Given) < arguments.size())
        {
            switch (arguments[sizeof...(Given)])
            {
                case Argument::integer: return format (out, size, f, arguments, v, given..., v.integer);
                case Argument::text: return format (out, size, f, arguments, v, given..., v.text);
                case Argument::real: return format (out, size, f, arguments, v, given..., v.real);
            }
        }
    }
    return kprintf (out, size, f, given...);
}

/** Formats into a buffer of exactly size bytes, so a write past it is caught. */
std::string formatted (std::size_t size, const char* f, const std::vector<Argument>& arguments, const Values& v)
{
    const auto out = std::make_unique<char[]> (size);
    const int count = format (out.get(), size, f, arguments, v);
    // "%c" may write a NUL of its own, so the text can be shorter than the count, never longer.
    if (count < 0 || static_cast<std::size_t> (count) >= size || out[static_cast<std::size_t> (count)] != 0
        || std::strlen (out.get()) > static_cast<std::size_t> (count))
        fuzzcheck::fail (std::string ("\"") + f + "\" returned " + std::to_string (count) + " into " + std::to_string (size));
    return out.get();
}

void scan (const std::string& text)
{
    std::int32_t integer = 1;
    const int intCount = kscanInt (text.c_str(), integer);
    if (intCount < 0 || static_cast<std::size_t> (intCount) > text.size() || (intCount == 0 && integer != 0))
        fuzzcheck::fail ("kscanInt \"" + text + "\" read " + std::to_string (intCount));

    float real = 1.0f;
    const int realCount = kscanFloat (text.c_str(), real);
    if (realCount < 0 || static_cast<std::size_t> (realCount) > text.size() || (realCount == 0 && real != 0.0f))
        fuzzcheck::fail ("kscanFloat \"" + text + "\" read " + std::to_string (realCount));
}

/** A parameter format's text, read back, lies within one unit of its last digit of the value. */
void readsBackClose (const char* f, float value)
{
    char text[64];
    kprintf (text, sizeof (text), f, static_cast<double> (value));
    const char* p = text;
    while (*p == ' ')
        ++p;
    float read = 0.0f;
    const int count = kscanFloat (p, read);
    if (count < 1 || p[count] != 0)
        fuzzcheck::fail (std::string (f) + " wrote \"" + text + "\", which does not read whole");

    const char* separator = std::strpbrk (p, ".k");
    float unit = separator != nullptr && *separator == 'k' ? 1000.0f : 1.0f;
    if (separator != nullptr)
        for (const char* d = separator + 1; *d != 0; ++d)
            unit /= 10.0f;
    if (! (std::fabs (read - value) <= unit * 1.001f + std::fabs (value) * 1e-6f))
        fuzzcheck::fail (std::string (f) + " of " + std::to_string (value) + " wrote \"" + text + "\", read back as "
                         + std::to_string (read));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 13)
        return 0;

    Values v {};
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | data[1 + i];
    std::memcpy (&v.real, &bits, sizeof (v.real));
    std::uint32_t integerBits = 0;
    for (int i = 3; i >= 0; --i)
        integerBits = (integerBits << 8) | data[9 + i];
    std::memcpy (&v.integer, &integerBits, sizeof (v.integer));

    const std::string rest (reinterpret_cast<const char*> (data + 13), size - 13);
    const std::string formatText = rest.substr (0, rest.find ('\0'));
    const std::string stringArgument = formatText.size() < rest.size() ? rest.substr (formatText.size() + 1).c_str() : "";
    v.text = stringArgument.c_str();

    std::size_t usable = 0;
    const auto arguments = argumentsOf (formatText, usable);
    formatted (1 + data[0] % 64u, formatText.substr (0, usable).c_str(), arguments, v);

    scan (formatText);
    scan (stringArgument);

    std::int32_t integer = 0;
    char text[16];
    kprintf (text, sizeof (text), "%d", v.integer);
    if (kscanInt (text, integer) != static_cast<int> (std::strlen (text)) || integer != v.integer)
        fuzzcheck::fail (std::string ("%d wrote \"") + text + "\" for " + std::to_string (v.integer));

    // The formats of the tree's parameters, for values around their ranges.
    const float value = static_cast<float> (v.real);
    if (std::isfinite (value) && std::fabs (value) < 1.0e6f)
        for (const char* f : { "%k1f", "%4.2f", "%+5.1f", "%5.1f", "%3.1f", "%4.1f", "%6.2f" })
            readsBackClose (f, value);
    return 0;
}
