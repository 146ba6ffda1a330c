// Number text: the formatter's exact digits and the scanners' counts.
#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

namespace
{
// A row pairs one conversion with the exact text expected, so padding, sign and rounding are all
// compared character by character.
struct FloatCase { const char* format; double value; const char* text; };

// Besides returning the text, this checks on each call that kprintf's count equals the length of
// what it stored, so the tables need to list only texts. The 64 bytes leave room for the longest
// result used here, the 39 digits of 3.0e38.
std::string formatFloat (const char* format, double value)
{
    char buffer[64];
    const int count = kprintf (buffer, sizeof (buffer), format, value);
    EXPECT_EQ (count, static_cast<int> (std::string (buffer).size()));
    return buffer;
}
} // namespace

TEST (Kprintf, FloatTable)
{
    // With "k" a value from 1000 up has the letter in place of the decimal point and two digits
    // cut, not rounded, after it: 19999 gives 19k99. The switch looks at the rounded value, so
    // 999.96 becomes 1000.0 and prints as 1k00. A width also limits the text: 12.5 in three places
    // loses its decimal, and the bare point left over becomes a leading space, " 12". Without a
    // precision there are no decimals, and 2.5 rounds to 3.
    const FloatCase cases[] = {
        { "%k1f", 40, "40.0" },        { "%k1f", 999.9, "999.9" },   { "%k1f", 999.96, "1k00" },
        { "%k1f", 1000, "1k00" },      { "%k1f", 12345.6, "12k34" }, { "%k1f", 19999, "19k99" },
        { "%k1f", 20000, "20k00" },    { "%+5.1f", 0, " +0.0" },     { "%+5.1f", -15, "-15.0" },
        { "%+5.1f", -0.04, " -0.0" },  { "%5.1f", -30, "-30.0" },    { "%5.1f", 0, "  0.0" },
        { "%5.1f", 50, " 50.0" },      { "%5.1f", 1000, " 1000" },   { "%4.1f", 0.1, " 0.1" },
        { "%4.1f", 100, " 100" },      { "%4.1f", 160, " 160" },     { "%4.1f", 99.95, " 100" },
        { "%3.1f", 5, "5.0" },         { "%3.1f", 12.5, " 12" },     { "%3.1f", 100, "100" },
        { "%4.2f", 1, "1.00" },        { "%4.2f", 10, "10.0" },      { "%6.2f", 0, "  0.00" },
        { "%6.2f", 300, "300.00" },    { "%6.2f", 12.35, " 12.35" }, { "%k1f", 15001, "15k00" },
        { "%f", 2.5, "3" },            { "%5f", 7, "    7" },       { "%05.1f", -3, "-03.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatFloat (c.format, c.value), c.text) << c.format << " of " << c.value;
}

TEST (Kprintf, IntegerStringAndOtherConversions)
{
    // One buffer serves all rows because each row's text is copied into a std::string before the
    // next row is formatted; braced initializers run from left to right. A plain pointer would
    // leave every row showing the last text.
    char b[64];
    struct Case { std::string got; const char* want; };
    // Strings pad on the right and are cut at the width, while integers grow past it. "%c" keeps
    // the low byte, so 0x14b prints as 0x4b, "K". "%3n-" repeats the character after "n" three
    // times. A conversion that is not understood becomes "?" up to the offending character, and
    // the rest is copied as it stands: "%-5d" gives "?5d".
    const Case cases[] = {
        { (kprintf (b, sizeof (b), "%d", 180), b), "180" },
        { (kprintf (b, sizeof (b), "%04d", 7), b), "0007" },
        { (kprintf (b, sizeof (b), "%05d", -42), b), "-0042" },
        { (kprintf (b, sizeof (b), "%5d", -42), b), "  -42" },
        { (kprintf (b, sizeof (b), "%+d", 3), b), "+3" },
        { (kprintf (b, sizeof (b), "%d", INT_MIN), b), "-2147483648" },
        { (kprintf (b, sizeof (b), "%2d", 12345), b), "12345" },
        { (kprintf (b, sizeof (b), "%4x", 255), b), "  ff" },
        { (kprintf (b, sizeof (b), "%x", -1), b), "ffffffff" },
        { (kprintf (b, sizeof (b), "%5s", "ab"), b), "ab   " },
        { (kprintf (b, sizeof (b), "%2s", "abcd"), b), "ab" },
        { (kprintf (b, sizeof (b), "%s", "abcd"), b), "abcd" },
        { (kprintf (b, sizeof (b), "%c%c", 'o', 0x14b), b), "oK" },
        { (kprintf (b, sizeof (b), "%3n-|"), b), "---|" },
        { (kprintf (b, sizeof (b), "%n-"), b), "-" },
        { (kprintf (b, sizeof (b), "100%%"), b), "100%" },
        { (kprintf (b, sizeof (b), "%-5d", 1), b), "?5d" },
        { (kprintf (b, sizeof (b), "a%+5"), b), "a?" },
        { (kprintf (b, sizeof (b), "x%y"), b), "x?" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.want);
}

TEST (Kprintf, NeverWritesPastTheBuffer)
{
    char buffer[8];
    // The fill makes a write beyond the stated size visible.
    std::memset (buffer, 'Z', sizeof (buffer));

    // Size 4 holds three characters and the terminator. The count is what was stored, 3, not the
    // full length of "300.00" that snprintf would return.
    EXPECT_EQ (kprintf (buffer, 4, "%6.2f", 300.0), 3);
    EXPECT_STREQ (buffer, "300");
    EXPECT_EQ (buffer[4], 'Z');

    EXPECT_EQ (kprintf (buffer, 1, "%d", 12345), 0);
    EXPECT_STREQ (buffer, "");
    EXPECT_EQ (kprintf (buffer, 0, "%d", 1), 0);
    EXPECT_EQ (buffer[0], 0);

    EXPECT_EQ (kprintf (buffer, sizeof (buffer), "%40n-"), 7);
    EXPECT_STREQ (buffer, "-------");

    // Widths and precisions past the int range (found by fuzzing: the digits overflowed).
    EXPECT_EQ (kprintf (buffer, sizeof (buffer), "%99999999999d", 5), 7);
    // The padding alone fills the seven places, so the digit 5 is never reached.
    EXPECT_STREQ (buffer, "       ");
    EXPECT_EQ (kprintf (buffer, sizeof (buffer), "%.99999999999f", 1.5), 7);
    EXPECT_STREQ (buffer, "1.50000");
}

TEST (Kprintf, NonFiniteAndHugeValuesStayBounded)
{
    // Values that are not finite print as "?" with a minus sign where it applies, and the width
    // adds no padding.
    EXPECT_EQ (formatFloat ("%k1f", std::numeric_limits<double>::infinity()), "?");
    EXPECT_EQ (formatFloat ("%5.1f", -std::numeric_limits<double>::infinity()), "-?");
    EXPECT_EQ (formatFloat ("%4.1f", std::nan ("")), "?");
    EXPECT_EQ (formatFloat ("%f", 3.0e38).size(), 39u);
}

TEST (Scanners, FloatTable)
{
    struct Case { const char* text; float value; int count; };
    // The count is the number of characters consumed. "k" stands for the decimal point and
    // multiplies by 1000, so "1k5" is 1500, but after a "." it ends the number: "1.5k" stops at
    // 1.5 with three characters read. A lone sign is consumed and leaves zero.
    const Case cases[] = {
        { "2k00", 2000, 4 },   { "2k", 2000, 2 },    { "1k5", 1500, 3 },    { "15k001", 15001, 6 },
        { "30.01", 30.01f, 5 }, { "+0.0", 0, 4 },     { "-30.0", -30, 5 },   { ".5", 0.5f, 2 },
        { "1.5k", 1.5f, 3 },   { "10k   ", 10000, 3 }, { "abc", 0, 0 },      { "", 0, 0 },
        { "2000.0", 2000, 6 }, { "2000", 2000, 4 },  { "1e5", 1, 1 },       { "-", 0, 1 },
    };
    for (const auto& c : cases)
    {
        // Starting from 99 shows that the scanner writes zero even when it reads nothing.
        float value = 99.0f;
        EXPECT_EQ (kscanFloat (c.text, value), c.count) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ (value, c.value) << '"' << c.text << '"';
    }
}

TEST (Scanners, IntegerTable)
{
    struct Case { const char* text; std::int32_t value; int count; };
    // Values wrap at 32 bits: 4294967297 is 2^32 + 1 and reads as 1, with all ten digits consumed.
    // A sign counts only in front, so "1-2" stops after one character.
    const Case cases[] = {
        { "180", 180, 3 }, { "-", 0, 1 }, { "", 0, 0 }, { "x1", 0, 0 }, { "+7 9", 7, 2 },
        { "-2147483648", INT_MIN, 11 }, { "4294967297", 1, 10 }, { "1-2", 1, 1 },
    };
    for (const auto& c : cases)
    {
        std::int32_t value = 99;
        EXPECT_EQ (kscanInt (c.text, value), c.count) << '"' << c.text << '"';
        EXPECT_EQ (value, c.value) << '"' << c.text << '"';
    }

    // A forty-digit run wraps instead of overflowing.
    std::int32_t value = 0;
    EXPECT_EQ (kscanInt ("9999999999999999999999999999999999999999", value), 40);
}
