#pragma once
// The fader scale: 100 % volume sits at the top T dB (0 or +10), levels are
// shown to 0.1 dB and written levels map to whole volume percents.
#include <optional>

namespace tavori_core::ws_api {

// The level shown for silence, and the gain at or below which a fader shows it.
inline constexpr double kSilentDb = -160.0;
inline constexpr double kSilentGain = 0.00001;

// Rounds to one decimal, half away from zero; a value whose tenfold is not
// finite is given back unchanged.
double round_to_tenth(double value);

// The linear gain of a volume percent, clamped to 0..100 first: v / 100 × 10^(T/20).
double gain_of_volume(double volume, double top_db);

// The fader level in dB of a linear gain, to one decimal; kSilentDb for silence.
double db_of_gain(double gain);

// The whole volume percent a written level maps to; nothing above T + 0.05 dB.
std::optional<double> percent_of_db(double db, double top_db);

}  // namespace tavori_core::ws_api
