// Parameter number text. Arithmetic stays in single precision on purpose: preset files and
// screens depend on the exact digits this produces, including its cut (not rounded) tail.
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
/** Bounded output: characters past the caller's capacity are dropped, never written. */
struct Output
{
    // Must have room for capacity + 1 characters, as vkprintf writes the NUL after the last one.
    char* out;
    std::size_t capacity; // characters, the NUL excluded
    std::size_t written = 0;

    void put (char c) noexcept
    {
        if (written < capacity)
            out[written++] = c;
    }

    void repeat (char c, int count) noexcept
    {
        // A negative count writes nothing, so callers may pass the padding of a number wider than
        // its field. The loop also ends once the buffer is full, however large the width.
        for (int i = 0; i < count && written < capacity; ++i)
            put (c);
    }
};

/** Widths and precisions beyond any buffer write what the largest does: they saturate here
    instead of overflowing an int. */
constexpr int fieldLimit = 1 << 16;

struct Conversion
{
    char pad = ' ';
    int width = 0;
    // Tells a given width from none, because writeFloat fits the fraction to the field only when
    // there is one.
    bool hasWidth = false;
    int precision = 0;
    bool precisionMode = false;
    bool plus = false;
    bool kFlag = false;
};

// Digits come out lowest first, so they are collected and then written backwards. Twelve places
// are enough for 32 bits in base 10 or 16, and the do loop makes 0 print as "0".
void writeInteger (Output& o, const Conversion& c, std::uint32_t magnitude, char sign, unsigned base)
{
    static const char digitTable[] = "0123456789abcdef";
    char digits[12];
    int count = 0;
    do
    {
        digits[count++] = digitTable[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    const int pads = c.width - count - (sign != 0 ? 1 : 0);
    // The sign goes before zeros but after blanks: -42 is "-0042" with "%05d" and "  -42" with
    // "%5d".
    if (c.pad == '0')
    {
        if (sign != 0) o.put (sign);
        o.repeat ('0', pads);
    }
    else
    {
        o.repeat (' ', pads);
        if (sign != 0) o.put (sign);
    }
    while (count > 0)
        o.put (digits[--count]);
}

void writeString (Output& o, const Conversion& c, const char* s)
{
    if (s == nullptr)
        s = "";
    if (c.width == 0)
    {
        while (*s != 0)
            o.put (*s++);
        return;
    }
    // A width is exact here, unlike in the standard printf: text is left-aligned, filled with
    // blanks and also cut, so "STEREO" with "%3s" gives "STE".
    for (int i = 0; i < c.width; ++i)
        o.put (*s != 0 ? *s++ : ' ');
}

// Adds half a unit of the last place, then cuts digits off from the left. The conversion is taken
// by value because the 'k' form raises the precision. With "%k1f", 1250 becomes 1250.05, then
// 1.25005 with two decimals, and is written "1k25".
void writeFloat (Output& o, Conversion c, double argument)
{
    float value = static_cast<float> (argument);

    char sign = 0;
    if (value < 0.0f)
    {
        sign = '-';
        value = -value;
    }
    else if (c.plus)
    {
        sign = '+';
    }

    // Not a number the digit walk could count: mark it like any other bad conversion.
    if (! std::isfinite (value))
    {
        if (sign != 0) o.put (sign);
        o.put ('?');
        return;
    }

    // Rounding comes before the 'k' test, so 999.96 with "%k1f" passes 1000 and prints "1k00". The
    // term is not scaled along with the value, so the 'k' tail is cut: 1999 prints "1k99". From a
    // precision of 4 on nothing is added.
    static const float roundingTerms[] = { 0.5f, 0.05f, 0.005f, 0.0005f };
    if (c.precision >= 0 && c.precision < 4)
        value += roundingTerms[c.precision];

    char separator = '.';
    if (c.kFlag && value >= 1000.0f)
    {
        value /= 1000.0f;
        ++c.precision;
        separator = 'k';
    }

    // Powers of ten as the digit walk uses them, in single precision; a float stays below 1e39.
    float powers[40];
    powers[0] = 1.0f;
    int integerDigits = 1;
    float nextPower = 10.0f;
    // Counts the digits before the separator. Values below 10 still count one, so 0.5 keeps its
    // leading zero.
    while (integerDigits < 39 && value >= nextPower)
    {
        powers[integerDigits++] = nextPower;
        nextPower *= 10.0f;
    }

    // What the field has left for padding and decimals after sign, separator and integer digits.
    // For 3.5 with "%+5.1f" it is 5 - 1 - 1 - 1 = 2: one blank and one decimal, " +3.5". Without a
    // width it goes negative and no padding is written.
    int budget = c.width - (sign != 0 ? 1 : 0) - (c.precisionMode ? 1 : 0) - integerDigits;

    bool signWritten = false;
    if (c.pad == '0' && sign != 0)
    {
        o.put (sign);
        signWritten = true;
    }
    // No room is left for decimals, so the separator is dropped and its place padded: 160 with
    // "%4.1f" prints " 160".
    if (budget == 0 && c.precisionMode && separator != 'k')
        o.put (c.pad);
    if (budget > c.precision)
    {
        o.repeat (c.pad, budget - c.precision);
        budget = c.precision;
    }
    if (sign != 0 && ! signWritten)
        o.put (sign);

    for (int i = integerDigits - 1; i >= 0; --i)
    {
        const float quotient = value / powers[i];
        // The limit of 10 keeps the cast in range, and a digit that large prints as '#' and not as
        // the character after '9'.
        const int digit = quotient >= 10.0f ? 10 : static_cast<int> (quotient);
        o.put (digit > 9 ? '#' : static_cast<char> ('0' + digit));
        value -= static_cast<float> (digit) * powers[i];
    }

    if (! c.precisionMode)
        return;

    // With a width, decimals give way to keep the field's size: "%4.2f" prints 9.5 as "9.50" but
    // 10 as "10.0".
    const int fractionDigits = c.hasWidth ? budget : c.precision;
    if (fractionDigits <= 0)
        return;

    o.put (separator);
    for (int i = 0; i < fractionDigits; ++i)
    {
        value *= 10.0f;
        // Single-precision subtraction can leave the rest slightly below 0 or a digit at 10, so
        // both ends are caught before the character is made.
        int digit = value <= 0.0f ? 0 : (value >= 10.0f ? 10 : static_cast<int> (value));
        value -= static_cast<float> (digit);
        if (digit > 9) digit = 9;
        o.put (static_cast<char> ('0' + digit));
    }
}
} // namespace

// Copies plain characters and collects flags, width and precision after each '%' until a
// conversion character ends it. The result counts what was really written, where snprintf would
// count what the whole text needs.
int vkprintf (char* out, std::size_t size, const char* format, std::va_list args)
{
    if (out == nullptr || size == 0)
        return 0;

    Output o { out, size - 1 };
    const char* f = format != nullptr ? format : "";

    while (*f != 0)
    {
        const char ch = *f++;
        if (ch != '%')
        {
            o.put (ch);
            continue;
        }

        Conversion c;
        bool open = true;
        while (open)
        {
            const char code = *f;
            // The format ends inside a conversion. Returning here keeps f from stepping past the
            // NUL.
            if (code == 0)
            {
                o.put ('?');
                out[o.written] = 0;
                return static_cast<int> (o.written);
            }
            ++f;

            switch (code)
            {
                case '%': o.put ('%'); open = false; break;
                case '+': c.plus = true; break;
                case '.': c.precisionMode = true; break;
                // Turns precision on by itself, so digits after it are decimals: "%k1f" has
                // precision 1 and no width.
                case 'k': c.precisionMode = true; c.kFlag = true; break;

                case '0': case '1': case '2': case '3': case '4':
                case '5': case '6': case '7': case '8': case '9':
                    // Only a zero ahead of the width sets the padding; the one in "%10d" arrives
                    // when the width is already 1.
                    if (code == '0' && c.width == 0)
                        c.pad = '0';
                    if (c.precisionMode)
                    {
                        c.precision = std::min (c.precision * 10 + (code - '0'), fieldLimit);
                    }
                    else
                    {
                        c.width = std::min (c.width * 10 + (code - '0'), fieldLimit);
                        c.hasWidth = true;
                    }
                    break;

                case 'c': o.put (static_cast<char> (va_arg (args, int) & 0xff)); open = false; break;

                case 'd':
                {
                    const int v = va_arg (args, int);
                    const bool negative = v < 0;
                    // Negating as unsigned also works for the lowest int, whose magnitude
                    // 2147483648 does not fit an int.
                    const std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t> (v)
                                                             : static_cast<std::uint32_t> (v);
                    writeInteger (o, c, magnitude, negative ? '-' : (c.plus ? '+' : 0), 10);
                    open = false;
                    break;
                }

                case 'x': writeInteger (o, c, static_cast<std::uint32_t> (va_arg (args, int)), 0, 16); open = false; break;
                case 's': writeString (o, c, va_arg (args, const char*)); open = false; break;
                case 'f': writeFloat (o, c, va_arg (args, double)); open = false; break;

                // Takes the next format character as filler and no argument: "%5n-" writes five
                // dashes. This differs from the standard "%n", which stores a count.
                case 'n':
                    if (c.width > 0 && *f != 0)
                        o.repeat (*f++, c.width);
                    open = false;
                    break;

                default: o.put ('?'); open = false; break;
            }
        }
    }

    out[o.written] = 0;
    return static_cast<int> (o.written);
}

int kprintf (char* out, std::size_t size, const char* format, ...)
{
    std::va_list args;
    va_start (args, format);
    const int count = vkprintf (out, size, format, args);
    va_end (args);
    return count;
}

// Skips no blanks and counts the sign, so "-" returns 1 with value 0; a caller must look for a
// digit itself, as field_rules::textProblem does.
int kscanInt (const char* text, std::int32_t& value)
{
    value = 0;
    if (text == nullptr)
        return 0;

    int count = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+')
    {
        negative = text[0] == '-';
        ++count;
    }

    // Unsigned accumulation keeps the 32-bit wrap of long digit runs well defined.
    std::uint32_t accumulated = 0;
    while (text[count] >= '0' && text[count] <= '9')
        accumulated = accumulated * 10u + static_cast<std::uint32_t> (text[count++] - '0');

    if (negative)
        accumulated = 0u - accumulated;
    value = static_cast<std::int32_t> (accumulated);
    return count;
}

// Reads sign, digits and at most one separator; a second one ends the number, so "1.2.3" consumes
// three characters.
int kscanFloat (const char* text, float& value)
{
    value = 0.0f;
    if (text == nullptr)
        return 0;

    int count = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+')
    {
        negative = text[0] == '-';
        ++count;
    }

    float result = 0.0f;
    bool inFraction = false;
    float weight = 1.0f;
    for (;; ++count)
    {
        const char ch = text[count];
        if (ch >= '0' && ch <= '9')
        {
            const float digit = static_cast<float> (ch - '0');
            if (inFraction)
            {
                weight /= 10.0f;
                result += digit * weight;
            }
            else
            {
                result = result * 10.0f + digit;
            }
        }
        else if ((ch == '.' || ch == 'k') && ! inFraction)
        {
            inFraction = true;
            if (ch == 'k')
            {
                // The weight starts at 1000 so that the first digit after 'k' counts hundreds:
                // "1k5" is 1 * 1000 + 5 * 100 = 1500.
                result *= 1000.0f;
                weight = 1000.0f;
            }
        }
        else
        {
            break;
        }
    }

    value = negative ? -result : result;
    return count;
}
