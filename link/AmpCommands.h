// The amplifier-level vocabulary: model tables, lock codes, meter levels.
#pragma once

#include <cstdint>
#include <string>

namespace amp
{
constexpr int modelCount = 3;
/** Index used when no amplifier (or an unknown model) is connected. */
constexpr int noModel = 3;

/** "KDS-200", "KDS-500", "KDS-900", "-". */
extern const char* const modelLabels[4];
/** "[Device: KDS-200]" ... "[not connected!]". */
extern const char* const deviceLabels[4];

/** A model number from the amplifier as a table index: 0..2, or noModel for anything else. */
int modelIndex (std::int32_t modelNumber) noexcept;

/** Four code characters as the amplifier's int32: first byte lowest. */
std::int32_t packLockCode (const std::string& code) noexcept;
/** The int32 back into its four characters (empty for 0, the unlocked state). */
std::string unpackLockCode (std::int32_t code);

/** Floor and top of the meters. */
constexpr int meterFloorDb = -60;
constexpr int meterTopDb = 20;

/** A linear "/meter" level as whole dB: 20 log10 (v) + 1.2, cut toward zero, never below the
    floor; NaN shows the floor and +infinity the top. */
int meterDecibels (float level) noexcept;

/** The amplifier-name characters the editor lets through. */
extern const char* const ampNameCharacters;
constexpr int maxNameLength = 10;
} // namespace amp
