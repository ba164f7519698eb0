/*
 * Drives a single player over its SOAP control interface on port 1400: volume, mute, transport
 * actions, seeking, grouping, queue loading, play mode and content browsing. Almost every request
 * goes through soap, which wraps an action and its arguments in an envelope and posts it with a
 * per-read timeout and an overall deadline. call and ok bind a Service's path and type, and ok
 * reduces the answer to whether one came back. play_item chains several requests in a fixed order
 * and depends on rincon_uid, which reads the device description once per address and keeps the UID
 * in a process-wide cache. browse pages through a content directory in requests of at most
 * kBrowsePage entries.
 */
#include "tavori_sonos/device.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>

#include "tavori_core/http.hpp"
#include "tavori_core/log.hpp"
#include "tavori_core/mutex_protected.hpp"
#include "tavori_core/text.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::device {
namespace {

using namespace std::chrono_literals;
using tavori_core::text::xml_escaped;

constexpr int kPort = 1400;
// Per-read wait on a SOAP answer; the overall deadline below is derived from it.
constexpr std::chrono::milliseconds kSoapReadTimeout = 5s;
// A player that answers a byte at a time is given up on after this long.
constexpr std::chrono::milliseconds kSoapDeadline =
    tavori_core::http::deadline_for(kSoapReadTimeout);
// Largest RequestedCount sent per Browse; browse asks for fewer only when a limit leaves fewer
// items wanted.
constexpr std::int32_t kBrowsePage = 100;
// Play arguments are instance 0 at normal speed; the other transport actions send kArgsInstance
// alone.
constexpr std::string_view kPlayArgs = "<InstanceID>0</InstanceID><Speed>1</Speed>";

spdlog::logger& logger() {
    return tavori_core::log::get("tavori_sonos::device");
}

// Forwards to soap with the service's control path and type, so an empty address or a failed post
// gives nullopt.
std::optional<std::string> call(std::string_view address, const Service& service,
                                std::string_view action, std::string_view args) {
    return soap(address, service.path, service.type, action, args);
}

// Only whether an answer came back counts; the body is not examined.
bool ok(std::string_view address, const Service& service, std::string_view action,
        std::string_view args) {
    return call(address, service, action, args).has_value();
}

// A signed 32-bit decimal with one optional sign; nothing is trimmed.
std::optional<std::int32_t> read_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The limit is one larger for negatives so that "-2147483648" reaches INT32_MIN: the magnitude
    // 2147483648 is negated in 64 bits and then fits the 32-bit cast.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    const auto magnitude = tavori_core::text::parse_unsigned(text, 10, limit);
    // A second '+' left after the one sign is taken off, as in "++7", is refused here.
    if (!magnitude || (!text.empty() && text.front() == '+')) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                              : static_cast<std::int64_t>(*magnitude));
}

// Without automation the mode is NORMAL whatever randomize says; with automation, randomize picks
// SHUFFLE over REPEAT_ALL.
std::string_view play_mode_word(bool automation, bool randomize) {
    if (!automation) return "NORMAL";
    return randomize ? "SHUFFLE" : "REPEAT_ALL";
}

// Fetched anew on each call; only rincon_uid caches anything taken from it.
std::optional<std::string> device_description(std::string_view address) {
    return tavori_core::http::get_text(
        fmt::format("http://{}:{}/xml/device_description.xml", address, kPort));
}

// Player address -> UID; entries live for the process.
using Uids = std::map<std::string, std::string, std::less<>>;
using UidCache = tavori_core::MutexProtected<Uids>;

// Allocated once and never deleted, so the cache is never destroyed during static destruction and
// stays usable by calls made then.
UidCache& uid_cache() {
    static auto* cache = new UidCache();
    return *cache;
}

// Looks up under the lock and returns a copy of the UID, so no reference into the map outlives the
// lock.
std::optional<std::string> cached_uid(std::string_view address) {
    return uid_cache().with_locked([&](const Uids& uids) -> std::optional<std::string> {
        if (auto it = uids.find(address); it != uids.end()) return it->second;
        return std::nullopt;
    });
}

}  // namespace

// read_record fills mode through the two field bindings; any error it reports is returned by TRY
// before mode is.
std::expected<PlayMode, std::string> PlayMode::from_json(const tavori_core::json::Json& value) {
    namespace json = tavori_core::json;
    PlayMode mode;
    const json::Field fields[] = {
        {"automation", false, json::into(mode.automation)},
        {"randomize", false, json::into(mode.randomize)},
    };
    TRY(json::read_record(value, "PlayMode", fields));
    return mode;
}

std::optional<std::string> soap(std::string_view address, std::string_view path,
                                std::string_view service, std::string_view action,
                                std::string_view args) {
    // An empty address yields no answer without touching the network.
    if (address.empty()) return std::nullopt;
    // args goes into the envelope as given, so callers must XML-escape any text in it; load,
    // browse and play_item escape their values, and numeric arguments need none.
    const std::string envelope = fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
        "<u:{0} xmlns:u=\"{1}\">{2}</u:{0}></s:Body></s:Envelope>",
        action, service, args);
    // SOAPACTION joins the service type and the action with '#', matching the element name and
    // namespace used in the envelope.
    const std::string headers[] = {
        "Content-Type: text/xml; charset=\"utf-8\"",
        fmt::format("SOAPACTION: \"{}#{}\"", service, action),
    };
    return tavori_core::http::post_text(fmt::format("http://{}:{}{}", address, kPort, path),
                                        envelope, headers, kSoapReadTimeout, kSoapDeadline);
}

std::int32_t get_volume(std::string_view address) {
    // -1 stands both for no answer and for an unreadable CurrentVolume, so callers cannot tell the
    // two apart.
    const auto answer = call(address, kRenderingControl, "GetVolume", kArgsMaster);
    if (!answer) return -1;
    return read_i32(xml::first_text(*answer, "CurrentVolume")).value_or(-1);
}

bool set_volume(std::string_view address, std::int32_t volume) {
    // Out-of-range requests are clamped rather than refused: 150 sends 100 and -5 sends 0.
    const std::int32_t clamped = std::clamp(volume, 0, 100);
    return ok(address, kRenderingControl, "SetVolume",
              fmt::format("{}<DesiredVolume>{}</DesiredVolume>", kArgsMaster, clamped));
}

bool get_mute(std::string_view address) {
    const auto answer = call(address, kRenderingControl, "GetMute", kArgsMaster);
    // An unreachable player reads as not muted; only the exact text "1" counts as muted.
    return answer && xml::first_text(*answer, "CurrentMute") == "1";
}

bool set_mute(std::string_view address, bool muted) {
    return ok(address, kRenderingControl, "SetMute",
              fmt::format("{}<DesiredMute>{}</DesiredMute>", kArgsMaster, muted ? 1 : 0));
}

namespace {

// Each transport action: the word that names it and the SOAP request it sends.
struct TransportCommand {
    TransportAction action;
    // word is the lower-case name that transport_action accepts; soap_action and args are what
    // transport sends for it.
    std::string_view word, soap_action, args;
};

// Each action appears once, so the two lookups below are inverses; only Play carries the Speed
// argument.
constexpr TransportCommand kTransportCommands[] = {
    {TransportAction::Play, "play", "Play", kPlayArgs},
    {TransportAction::Pause, "pause", "Pause", kArgsInstance},
    {TransportAction::Stop, "stop", "Stop", kArgsInstance},
    {TransportAction::Next, "next", "Next", kArgsInstance},
    {TransportAction::Previous, "previous", "Previous", kArgsInstance},
};

}  // namespace

// The match is exact and case-sensitive, so "Play" is not found.
std::optional<TransportAction> transport_action(std::string_view word) {
    for (const auto& c : kTransportCommands)
        if (c.word == word) return c.action;
    return std::nullopt;
}

// An action with no row in the table returns false without sending anything.
bool transport(std::string_view address, TransportAction action) {
    for (const auto& c : kTransportCommands)
        if (c.action == action) return ok(address, kAvTransport, c.soap_action, c.args);
    return false;
}

bool seek(std::string_view address, std::int64_t position_ms) {
    // Negative positions seek to the start. For example, 3725000 ms gives 3725000 / 3600000 = 1,
    // 3725 % 3600 / 60 = 2 and 3725 % 60 = 5, so Target is "1:02:05"; hours are not padded and can
    // exceed 23.
    const std::int64_t p = std::max<std::int64_t>(position_ms, 0);
    const std::string target =
        fmt::format("{}:{:02}:{:02}", p / 3600000, (p / 1000) % 3600 / 60, (p / 1000) % 60);
    return ok(address, kAvTransport, "Seek",
              fmt::format("{}<Unit>REL_TIME</Unit><Target>{}</Target>", kArgsInstance, target));
}

bool leave_group(std::string_view address) {
    return ok(address, kAvTransport, "BecomeCoordinatorOfStandaloneGroup", kArgsInstance);
}

bool join_group(std::string_view address, std::string_view coordinator_uuid) {
    // An empty UUID would load the bare "x-rincon:" URI, so it is refused before any request.
    if (coordinator_uuid.empty()) return false;
    // Joining is a SetAVTransportURI to the coordinator's x-rincon URI with empty metadata.
    return load(address, fmt::format("x-rincon:{}", coordinator_uuid), "");
}

bool load(std::string_view address, std::string_view uri, std::string_view metadata) {
    // Both URI and metadata are escaped here, so callers pass raw text, including raw DIDL
    // metadata.
    return ok(
        address, kAvTransport, "SetAVTransportURI",
        fmt::format("{}<CurrentURI>{}</CurrentURI><CurrentURIMetaData>{}</CurrentURIMetaData>",
                    kArgsInstance, xml_escaped(uri), xml_escaped(metadata)));
}

bool set_crossfade(std::string_view address, bool on) {
    return ok(address, kAvTransport, "SetCrossfadeMode",
              fmt::format("{}<CrossfadeMode>{}</CrossfadeMode>", kArgsInstance, on ? 1 : 0));
}

bool set_play_mode(std::string_view address, bool automation, bool randomize) {
    // Both requests are always sent even if the first fails, and crossfade is on exactly when
    // automation is; the result is true only when both succeed.
    const bool mode_set = ok(address, kAvTransport, "SetPlayMode",
                             fmt::format("{}<NewPlayMode>{}</NewPlayMode>", kArgsInstance,
                                         play_mode_word(automation, randomize)));
    const bool crossfade_set = set_crossfade(address, automation);
    return mode_set && crossfade_set;
}

std::vector<didl::Item> browse(std::string_view address, std::string_view object_id,
                               std::int32_t limit) {
    std::vector<didl::Item> items;
    // start counts the items the player has returned so far and becomes the next StartingIndex.
    std::int32_t start = 0;
    const std::string escaped_id = xml_escaped(object_id);
    for (;;) {
        std::int32_t page = kBrowsePage;
        // A limit of zero or less means no cap; otherwise page shrinks to what is still wanted.
        // For example, a limit of 250 asks for 100, then 100, then 50.
        if (limit > 0) {
            const std::int64_t wanted =
                std::int64_t{limit} - static_cast<std::int64_t>(items.size());
            if (wanted <= 0) break;
            page = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, kBrowsePage));
        }
        const auto answer =
            call(address, kContentDirectory, "Browse",
                 fmt::format("<ObjectID>{}</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
                             "<Filter>*</Filter><StartingIndex>{}</StartingIndex>"
                             "<RequestedCount>{}</RequestedCount><SortCriteria></SortCriteria>",
                             escaped_id, start, page));
        // A failed request ends paging and returns what was gathered so far, not an error.
        if (!answer) break;
        auto page_items = didl::parse(xml::first_text(*answer, "Result"));
        // An empty page ends paging even if TotalMatches says more items exist.
        if (page_items.empty()) break;
        // A missing or unreadable total becomes 0, which turns off the total check below and
        // leaves only the short-page test.
        const std::int32_t total = read_i32(xml::first_text(*answer, "TotalMatches")).value_or(0);
        for (auto& item : page_items) {
            items.push_back(std::move(item));
            // Returns as soon as the limit is reached, in the middle of a page if needed.
            if (limit > 0 && items.size() == static_cast<std::size_t>(limit)) return items;
        }
        // A player that never states a total and keeps sending full pages must
        // not drive the start index past its range.
        const std::int64_t next =
            std::int64_t{start} + static_cast<std::int64_t>(page_items.size());
        if (next > std::numeric_limits<std::int32_t>::max()) break;
        start = static_cast<std::int32_t>(next);
        // A page shorter than requested means the end, and so does reaching a stated total. For
        // example, with a total of 200 and full pages of 100, start becomes 100 and then 200 and
        // paging stops without a third request.
        if (page_items.size() < static_cast<std::size_t>(page) || (total > 0 && start >= total))
            break;
    }
    return items;
}

namespace {

// URI schemes of radio streams; players refuse these in the queue.
constexpr std::array<std::string_view, 5> kStreamSchemes = {
    "x-sonosapi-stream:", "x-sonosapi-radio:", "x-rincon-mp3radio:", "x-sonosapi-hls:", "aac:"};

// Tests the URI prefixes first, then whether the metadata's class contains audioBroadcast, so a
// stream with an ordinary URI is still caught when its metadata marks it as a broadcast.
bool is_radio_stream(std::string_view uri, std::string_view metadata) {
    for (const auto scheme : kStreamSchemes)
        if (uri.starts_with(scheme)) return true;
    return xml::first_text(metadata, "class").find("audioBroadcast") != std::string::npos;
}

// A stream plays by pointing the transport at it: the queue stays as it was,
// and play mode and track do not apply.
bool play_stream(std::string_view address, std::string_view uri, std::string_view metadata) {
    // If the load fails, Play is not sent.
    if (!load(address, uri, metadata)) return false;
    return ok(address, kAvTransport, "Play", kPlayArgs);
}

}  // namespace

bool play_item(std::string_view address, std::string_view uri, std::string_view metadata,
               std::uint32_t track, bool automation, bool randomize) {
    // An empty URI is refused before any request is made.
    if (uri.empty()) return false;
    if (is_radio_stream(uri, metadata)) return play_stream(address, uri, metadata);
    // The queue URI needs the player's own UID; without it nothing is changed, the queue included.
    const auto uid = rincon_uid(address);
    if (!uid) return false;
    (void)ok(address, kAvTransport, "RemoveAllTracksFromQueue", kArgsInstance);
    // The result of clearing the queue is ignored; only this add decides whether to go on.
    const bool added = ok(
        address, kAvTransport, "AddURIToQueue",
        fmt::format("{}<EnqueuedURI>{}</EnqueuedURI><EnqueuedURIMetaData>{}</EnqueuedURIMetaData>"
                    "<DesiredFirstTrackNumberEnqueued>0</DesiredFirstTrackNumberEnqueued>"
                    "<EnqueueAsNext>0</EnqueueAsNext>",
                    kArgsInstance, xml_escaped(uri), xml_escaped(metadata)));
    if (!added) return false;
    // Points the transport at the player's own queue, numbered by its UID.
    if (!load(address, fmt::format("x-rincon-queue:{}#0", *uid), "")) return false;
    // A refused play mode only logs a warning; playback still starts.
    if (!set_play_mode(address, automation, randomize))
        logger().warn("sonos: {} did not take the play mode; starting on whatever it had", address);
    // A track of 0 or 1 needs no seek and starts at the top; a refused seek only logs a warning
    // and playback still starts.
    if (track > 1 &&
        !ok(address, kAvTransport, "Seek",
            fmt::format("{}<Unit>TRACK_NR</Unit><Target>{}</Target>", kArgsInstance, track)))
        logger().warn("sonos: {} refused a seek to track {}; starting from the top", address,
                      track);
    return ok(address, kAvTransport, "Play", kPlayArgs);
}

// Only successful lookups are cached, so an unreachable player is asked again on each call; two
// callers that miss at the same moment both fetch, and the later insert wins.
std::optional<std::string> rincon_uid(std::string_view address) {
    if (auto cached = cached_uid(address)) return cached;
    const auto description = device_description(address);
    if (!description) return std::nullopt;
    std::string uid = xml::first_text(*description, "UDN");
    // For example, "uuid:ABC" is kept as "ABC"; a UDN without the prefix is kept as it is.
    if (uid.starts_with("uuid:")) uid.erase(0, 5);
    if (uid.empty()) return std::nullopt;
    uid_cache().with_locked([&](Uids& uids) { uids.insert_or_assign(std::string(address), uid); });
    return uid;
}

// An empty string means no answer or no roomName element, and discovery takes it as no name.
std::string room_name(std::string_view address) {
    const auto description = device_description(address);
    return description ? xml::first_text(*description, "roomName") : std::string();
}

}  // namespace tavori_sonos::device
