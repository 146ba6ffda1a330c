// The output-stage units the Configuration page shows: delay distances, limiter threshold in dBFS, peak
// volts and watts for the model and load. Core code, so the preset tool's report shows the same numbers.
#pragma once

#include <juce_core/juce_core.h>

namespace config_tables
{
/** Peak output voltage by model index (3: no amplifier known). */
constexpr float maxPeakVolts[4] = { 50.0f, 85.0f, 160.0f, 100.0f };
/** The lowest limiter threshold the amplifier holds, in volts peak (the parameter's bottom). */
constexpr float lowestThresholdVolts = 0.1f;
/** Load in ohms by load-list id (0 nothing chosen, 1 " -"). */
constexpr int loadOhms[6] = { 0, 0, 2, 4, 8, 16 };
/** Load-list texts for ids 1..5. */
extern const char* const loadTexts[5];
/** Distance = milliseconds x factor: ms, m, ft. */
constexpr float delayUnitFactor[3] = { 1.0f, 0.343f, 1.1253623f };

/** A model index outside 0..3 as 3 (no amplifier known). */
int modelOrNone (int model) noexcept;

/** Load-list id for a "/speaker" value: 0 and 100 give 1, 2 and 70 give 2, 4, 8, 16 give 3, 4, 5, else 0. */
int loadIdForSpeaker (int value) noexcept;

/** The load id a list keeps when id is chosen: no 2 ohm on model 2 (4 ohm instead), nor on bridged
    channel A (" -" instead). */
int allowedLoadId (int id, int model, bool bridgedChannelA) noexcept;
/** Whether a load list offers id (1..5): only loads allowedLoadId keeps, so no choice is refused. */
bool loadOffered (int id, int model, bool bridgedChannelA) noexcept;

/** The threshold volts the page works with: the parameter's, never above the model's maximum. */
float limiterVolts (float thresholdVolts, int model) noexcept;
/** The threshold knob's dBFS for a threshold in volts: 20 log10 (volts / maximum), at most 0. */
float limiterDbfs (float thresholdVolts, int model) noexcept;
/** The limiter counts as active (status icon, report) below -0.01 dBFS. */
bool limiterActive (float thresholdVolts, int model) noexcept;

/** Watts at a threshold of volts peak into a load id (" - " below id 2): V^2 / R / 2, x4 bridged, rounded. */
juce::String wattsText (float volts, int loadId, bool bridged);
} // namespace config_tables
