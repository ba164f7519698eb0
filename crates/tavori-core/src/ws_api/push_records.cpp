// Readers of the page's card snapshot, in object and in array form.
#include <cmath>
#include <limits>

#include "tavori_core/ws_api/push.hpp"

namespace tavori_core::ws_api {
namespace {

namespace json = tavori_core::json;
using json::into;
using json::Json;

// Milliseconds from any number: rounded half away from zero, negative and zero
// give 0, values past the largest u64 saturate.
std::expected<std::uint64_t, std::string> read_milliseconds(const Json& j) {
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    if (j.is_number_integer())
        return static_cast<std::uint64_t>(std::max<std::int64_t>(j.get<std::int64_t>(), 0));
    if (j.is_number_float()) return saturating_milliseconds(j.get<double>());
    return std::unexpected(json::invalid_type(j, "a number of milliseconds"));
}

// Arrays must list every field; objects may leave the optional ones out.
bool required_in(const Json& value, bool required) { return required || value.is_array(); }

}  // namespace

std::uint64_t saturating_milliseconds(double ms) {
    constexpr double past_max = 18446744073709551616.0;  // 2^64
    const double rounded = std::round(ms);
    if (!(rounded > 0.0)) return 0;
    if (rounded >= past_max) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

std::expected<PushTake, std::string> PushTake::from_json(const Json& value) {
    PushTake take;
    const json::Field fields[] = {
        {"label", true, into(take.label)},
        {"artist", true, into(take.artist)},
        {"elapsedMs", true, into(take.elapsed_ms, read_milliseconds)},
        {"durationMs", true, into(take.duration_ms, read_milliseconds)},
    };
    TRY(json::read_record(value, "PushTake", fields));
    return take;
}

std::expected<PushPlayer, std::string> PushPlayer::from_json(const Json& value) {
    PushPlayer player;
    const json::Field fields[] = {
        {"name", true, into(player.name)},
        {"volume", true, into(player.volume)},
        {"justConnected", required_in(value, false), into(player.just_connected)},
        {"on", true, into(player.on)},
        {"sel", true, into(player.sel)},
        {"favorites", true, into(player.favorites)},
        {"zone", true, into(player.zone)},
        {"take", required_in(value, false), into(player.take)},
    };
    TRY(json::read_record(value, "PushPlayer", fields));
    return player;
}

std::expected<PushSnapshot, std::string> PushSnapshot::from_json(const Json& value) {
    // The shared record reader names arrays "with N elements"; one field reads "1 element".
    if (value.is_array() && value.empty())
        return std::unexpected(json::invalid_length(0, "struct PushSnapshot with 1 element"));
    PushSnapshot snapshot;
    const json::Field fields[] = {{"players", true, into(snapshot.players)}};
    TRY(json::read_record(value, "PushSnapshot", fields));
    return snapshot;
}

}  // namespace tavori_core::ws_api
