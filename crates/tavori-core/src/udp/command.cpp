// The datagram grammar and the event an accepted command becomes.
#include <algorithm>
#include <cstdint>

#include "tavori_core/text.hpp"
#include "tavori_core/udp.hpp"

namespace tavori_core::udp {
namespace {

// Player numbers are accepted inclusively in this range: PLAY0 and PLAY100 are both rejected.
constexpr std::uint32_t kFirstCard = 1;
constexpr std::uint32_t kLastCard = 99;

struct Keyword {
    std::string_view text;
    CommandKind kind;
};
// Keywords are tried in order. Once a keyword prefixes the command, a bad number after it rejects
// the datagram without trying the rest.
constexpr Keyword kKeywords[] = {
    {"PLAY", CommandKind::Play},
    {"STOP", CommandKind::Stop},
};

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Every kind other than Play maps to "stop".
std::string_view action_of(CommandKind kind) {
    return kind == CommandKind::Play ? "play" : "stop";
}

json::OrderedJson CommandEvent::to_json() const {
    json::OrderedJson object;
    object["action"] = action;
    object["player"] = player;
    return object;
}

std::optional<std::pair<CommandKind, std::uint32_t>> parse_command(std::string_view text) {
    // Trimming and upper-casing make " play 7\n" parse as Play with 7. A space between the keyword
    // and the number is not allowed, so "PLAY 7" is rejected.
    const std::string command = text::ascii_upper(text::trim(text));
    for (const Keyword& keyword : kKeywords) {
        const auto digits = text::strip_prefix(command, keyword.text);
        if (!digits) continue;
        // Digits only: parse_unsigned alone would also take a leading "+".
        if (digits->empty() || !all_digits(*digits)) return std::nullopt;
        // Leading zeros pass, so PLAY007 is player 7.
        const auto number = text::parse_unsigned(*digits, 10, UINT32_MAX);
        if (!number || *number < kFirstCard || *number > kLastCard) return std::nullopt;
        return std::pair{keyword.kind, static_cast<std::uint32_t>(*number)};
    }
    return std::nullopt;
}

}  // namespace tavori_core::udp
