// The amplifier-level vocabulary.
#include "AmpCommands.h"

#include <cmath>

namespace amp
{
// Holds the fixed label tables and the pure conversions between the amplifier's raw values and
// what the editor shows. Both label tables have a fourth entry for noModel, so a result of
// modelIndex can index either one without a further check.
const char* const modelLabels[4] = { "KDS-200", "KDS-500", "KDS-900", "-" };
const char* const deviceLabels[4] = { "[Device: KDS-200]", "[Device: KDS-500]", "[Device: KDS-900]", "[not connected!]" };
const char* const ampNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz1234567890.:_-,!#$%&'()*+[]?";

int modelIndex (std::int32_t modelNumber) noexcept
{
    return modelNumber >= 0 && modelNumber < modelCount ? static_cast<int> (modelNumber) : noModel;
}

std::int32_t packLockCode (const std::string& code) noexcept
{
    std::uint32_t packed = 0;
    // The cast through unsigned char keeps a byte above 0x7F from sign-extending over its
    // neighbours. "AB" packs to 0x4241, the missing characters leaving zero bytes.
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i)
        packed |= static_cast<std::uint32_t> (static_cast<unsigned char> (code[i])) << (8 * i);
    return static_cast<std::int32_t> (packed);
}

std::string unpackLockCode (std::int32_t code)
{
    std::string text;
    if (code == 0)
        return text;
    const auto bits = static_cast<std::uint32_t> (code);
    for (int i = 0; i < 4; ++i)
        text += static_cast<char> ((bits >> (8 * i)) & 0xff);
    return text;
}

int meterDecibels (float level) noexcept
{
    // Written as a negated comparison because NaN fails every comparison; zero and negatives never
    // reach the logarithm.
    if (! (level > 0.0f))
        return meterFloorDb; // also NaN
    const float db = 20.0f * std::log10 (level) + 1.2f;
    if (! (db > static_cast<float> (meterFloorDb)))
        return meterFloorDb;
    if (! std::isfinite (db))
        return meterTopDb; // +infinity: every segment lit
    // A level of 0.5 gives -6.02 + 1.2 = -4.82, shown as -4.
    return static_cast<int> (db); // a float's logarithm stays far inside the int range
}
} // namespace amp
