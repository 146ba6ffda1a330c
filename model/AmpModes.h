// The amplifier's modes and models by name. Their indices are what the tree, the wire and the preset
// text hold ("/ampmode" positions, the "/info" model number), so the enums convert to and from int.
#pragma once

/** The "/ampmode" positions. */
enum class AmpMode : int
{
    dual = 0,
    stereo = 1,
    biamp1 = 2,
    biamp2 = 3,
    bridge = 4
};

/** Model indices: the connected amplifier, or none. */
enum class AmpModel : int
{
    kds200 = 0,
    kds500 = 1,
    kds900 = 2,
    none = 3
};

namespace amp_modes
{
constexpr int index (AmpMode mode) noexcept { return static_cast<int> (mode); }
constexpr int index (AmpModel model) noexcept { return static_cast<int> (model); }

constexpr bool is (int mode, AmpMode wanted) noexcept { return mode == index (wanted); }
constexpr bool is (int model, AmpModel wanted) noexcept { return model == index (wanted); }

/** STEREO and BRIDGE: channel B plays with channel A's settings. */
constexpr bool followsA (int mode) noexcept { return is (mode, AmpMode::stereo) || is (mode, AmpMode::bridge); }
/** BIAMP1 and BIAMP2: one crossover splits the band between the two channels. */
constexpr bool isBiamp (int mode) noexcept { return is (mode, AmpMode::biamp1) || is (mode, AmpMode::biamp2); }
/** The KDS-900 has no BRIDGE mode. */
constexpr bool modelHasMode (int model, int mode) noexcept { return ! (is (model, AmpModel::kds900) && is (mode, AmpMode::bridge)); }
} // namespace amp_modes
