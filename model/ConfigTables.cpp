// Output-stage units of the Configuration page.
#include "ConfigTables.h"

#include <algorithm>
#include <cmath>

namespace config_tables
{
// Entry n belongs to load id n + 1, so id 2 reads loadTexts[1], "2 Ohm". loadOhms is indexed by
// the id itself.
const char* const loadTexts[5] = { " -", "2 Ohm", "4 Ohm", "8 Ohm", "16 Ohm" };

int modelOrNone (int model) noexcept
{
    return model >= 0 && model <= 3 ? model : 3;
}

int loadIdForSpeaker (int value) noexcept
{
    switch (value)
    {
        case 0: case 100: return 1;
        case 2: case 70: return 2;
        case 4: return 3;
        case 8: return 4;
        case 16: return 5;
        default: return 0;
    }
}

int allowedLoadId (int id, int model, bool bridgedChannelA) noexcept
{
    // This step runs before the bridge rule, so 2 ohm on a bridged channel A of model 2 becomes id
    // 3 and stays 3, not " -".
    if (model == 2 && id == 2)
        id = 3;
    if (bridgedChannelA && id == 2)
        id = 1;
    return id;
}

bool loadOffered (int id, int model, bool bridgedChannelA) noexcept
{
    return id >= 1 && id <= 5 && allowedLoadId (id, model, bridgedChannelA) == id;
}

float limiterVolts (float thresholdVolts, int model) noexcept
{
    return std::min (thresholdVolts, maxPeakVolts[modelOrNone (model)]);
}

float limiterDbfs (float thresholdVolts, int model) noexcept
{
    // Both volts use the same model index, so the ratio never exceeds 1: 50 V on model 1 (85 V)
    // gives about -4.6 dBFS.
    return 20.0f * std::log10 (limiterVolts (thresholdVolts, model) / maxPeakVolts[modelOrNone (model)]);
}

bool limiterActive (float thresholdVolts, int model) noexcept
{
    // The small margin keeps rounding at the maximum from counting as limiting; on model 0 it ends
    // near 49.94 V.
    return limiterDbfs (thresholdVolts, model) < -0.01f;
}

juce::String wattsText (float volts, int loadId, bool bridged)
{
    // Ids 0 and 1 have 0 ohms in the table, which would divide by zero below.
    if (loadId < 2 || loadId > 5)
        return " - ";
    // Rounded once, after bridging: 4 x 312.5 W is 1250 W, not 4 x 313.
    const float watts = volts * volts / static_cast<float> (loadOhms[loadId]) * 0.5f * (bridged ? 4.0f : 1.0f);
    return juce::String (static_cast<int> (watts + 0.5f));
}
} // namespace config_tables
