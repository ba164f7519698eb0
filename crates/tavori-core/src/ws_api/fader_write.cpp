/*
 * Maps a client's write of a fader key to what the page receives. A "fader" level in dB becomes a
 * whole volume percent against inner.fader_max_db. "sel" and "on" pass through unchanged once
 * their types are checked.
 */
#include "ws_api/fader_write.hpp"

#include "ws_api/fader_scale.hpp"
#include "ws_api/inner.hpp"

namespace tavori_core::ws_api {

std::optional<FaderWrite> map_fader_write(std::string_view key, const json::Json& payload,
                                          const Inner& inner) {
    if (key == "fader" && payload.is_number()) {
        const auto percent = percent_of_db(payload.get<double>(), inner.fader_max_db);
        // A level above the top plus its tolerance is refused: +0.1 dB against a 0 dB top gives
        // nothing.
        if (!percent) return std::nullopt;
        return FaderWrite{.key = "volume", .value = *percent};
    }
    // Any non-negative integer up to the largest u64; fractions and exponents are floats.
    if (key == "sel" && (payload.is_number_unsigned() ||
                         (payload.is_number_integer() && payload.get<std::int64_t>() >= 0)))
        return FaderWrite{.key = "sel", .value = payload};
    if (key == "on" && payload.is_boolean()) return FaderWrite{.key = "on", .value = payload};
    return std::nullopt;
}

}  // namespace tavori_core::ws_api
