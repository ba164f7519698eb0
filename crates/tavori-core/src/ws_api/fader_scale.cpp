#include "ws_api/fader_scale.hpp"

#include <algorithm>
#include <cmath>

namespace tavori_core::ws_api {
namespace {

// A write up to this far above the top still counts as the top.
constexpr double kAboveTopToleranceDb = 0.05;
// One 0.1 dB step below the top, and a little more, also counts as the top.
constexpr double kBelowTopAsTopDb = -0.100000001;
// At or below this level the volume is 0.
constexpr double kFloorDb = -100.0;

double gain_of_db(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

double round_to_tenth(double value) {
    // A value too large to scale by ten (a write of -1e308 dB) has no tenths to
    // round; scaling it would make it infinite.
    if (!std::isfinite(value * 10.0)) return value;
    return std::round(value * 10.0) / 10.0;
}

double gain_of_volume(double volume, double top_db) {
    return std::clamp(volume, 0.0, 100.0) / 100.0 * gain_of_db(top_db);
}

double db_of_gain(double gain) {
    if (gain <= kSilentGain) return kSilentDb;
    return round_to_tenth(20.0 * std::log10(gain));
}

std::optional<double> percent_of_db(double db, double top_db) {
    if (db > top_db + kAboveTopToleranceDb) return std::nullopt;
    if (db >= top_db + kBelowTopAsTopDb) return 100.0;
    if (db <= kFloorDb) return 0.0;
    return std::round(gain_of_db(db) / gain_of_db(top_db) * 100.0);
}

}  // namespace tavori_core::ws_api
