// How the crossover slope tokens read on screen: a filter family and a slope, as the crossover page's
// two lists show them.
#pragma once

namespace xover_slopes
{
/** Slope tokens "OFF", "BUT6", "BUT12", "BES12", "LR12", "BUT18", "BUT24", "BES24", "LR24", "BUT48", "LR48". */
constexpr int tokenCount = 11;
/** Family of each token: 0 OFF, 1 Butterworth, 2 Bessel, 3 Linkwitz-Riley. */
constexpr int tokenFamily[tokenCount] = { 0, 1, 1, 2, 3, 1, 1, 2, 3, 1, 3 };
/** Slope choice of each token: 1 = 6 dB .. 5 = 48 dB, 0 for "OFF". */
constexpr int tokenChoice[tokenCount] = { 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 5 };

constexpr const char* familyNames[4] = { "OFF", "Butterworth", "Bessel", "Linkwitz-Riley" };
constexpr const char* slopeNames[5] = { "6 dB", "12 dB", "18 dB", "24 dB", "48 dB" };
} // namespace xover_slopes
