// Readers of the page's card snapshot, in object and in array form.
#include <cmath>
#include <limits>

#include "tavori_core/ws_api/push.hpp"

namespace tavori_core::ws_api {
namespace {

namespace json = tavori_core::json;
using json::Json;
using Reader = std::function<std::optional<std::string>(const Json&)>;

Reader text(std::string& out) {
    return [&out](const Json& j) -> std::optional<std::string> {
        auto s = json::read_string(j);
        if (!s) return s.error();
        out = std::move(*s);
        return std::nullopt;
    };
}

Reader flag(bool& out) {
    return [&out](const Json& j) -> std::optional<std::string> {
        const auto b = json::read_bool(j);
        if (!b) return b.error();
        out = *b;
        return std::nullopt;
    };
}

Reader number(double& out) {
    return [&out](const Json& j) -> std::optional<std::string> {
        if (!j.is_number()) return json::invalid_type(j, "f64");
        out = j.get<double>();
        return std::nullopt;
    };
}

Reader count32(std::uint32_t& out) {
    return [&out](const Json& j) -> std::optional<std::string> {
        const auto n = json::read_integer<std::uint32_t>(j, "u32");
        if (!n) return n.error();
        out = *n;
        return std::nullopt;
    };
}

// Milliseconds from any number: rounded half away from zero, negative and zero
// give 0, values past the largest u64 saturate.
Reader milliseconds(std::uint64_t& out) {
    return [&out](const Json& j) -> std::optional<std::string> {
        if (j.is_number_unsigned()) {
            out = j.get<std::uint64_t>();
        } else if (j.is_number_integer()) {
            out = static_cast<std::uint64_t>(std::max<std::int64_t>(j.get<std::int64_t>(), 0));
        } else if (j.is_number_float()) {
            out = saturating_milliseconds(j.get<double>());
        } else {
            return json::invalid_type(j, "a number of milliseconds");
        }
        return std::nullopt;
    };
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
        {"label", true, text(take.label)},
        {"artist", true, text(take.artist)},
        {"elapsedMs", true, milliseconds(take.elapsed_ms)},
        {"durationMs", true, milliseconds(take.duration_ms)},
    };
    if (auto error = json::read_record(value, "PushTake", fields)) return std::unexpected(*error);
    return take;
}

std::expected<PushPlayer, std::string> PushPlayer::from_json(const Json& value) {
    PushPlayer player;
    const Reader take = [&player](const Json& j) -> std::optional<std::string> {
        if (j.is_null()) return std::nullopt;
        auto read = PushTake::from_json(j);
        if (!read) return read.error();
        player.take = std::move(*read);
        return std::nullopt;
    };
    const json::Field fields[] = {
        {"name", true, text(player.name)},
        {"volume", true, number(player.volume)},
        {"justConnected", required_in(value, false), flag(player.just_connected)},
        {"on", true, flag(player.on)},
        {"sel", true, count32(player.sel)},
        {"favorites", true, count32(player.favorites)},
        {"zone", true, text(player.zone)},
        {"take", required_in(value, false), take},
    };
    if (auto error = json::read_record(value, "PushPlayer", fields))
        return std::unexpected(*error);
    return player;
}

std::expected<PushSnapshot, std::string> PushSnapshot::from_json(const Json& value) {
    // The shared record reader names arrays "with N elements"; one field reads "1 element".
    if (value.is_array() && value.empty())
        return std::unexpected(json::invalid_length(0, "struct PushSnapshot with 1 element"));
    PushSnapshot snapshot;
    const Reader players = [&snapshot](const Json& j) -> std::optional<std::string> {
        if (!j.is_array()) return json::invalid_type(j, "a sequence");
        snapshot.players.reserve(j.size());
        for (const auto& entry : j) {
            auto player = PushPlayer::from_json(entry);
            if (!player) return player.error();
            snapshot.players.push_back(std::move(*player));
        }
        return std::nullopt;
    };
    const json::Field fields[] = {{"players", true, players}};
    if (auto error = json::read_record(value, "PushSnapshot", fields))
        return std::unexpected(*error);
    return snapshot;
}

}  // namespace tavori_core::ws_api
