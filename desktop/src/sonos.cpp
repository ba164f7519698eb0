// The zone commands: each reads its arguments, then answers at once or runs one
// operation of the player registry on the blocking pool, as a task of the
// runtime. Also the status sink.
#include "velantrix_tavori_lib/sonos.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "command_table.hpp"
#include "velantrix_tavori_lib/command_args.hpp"

namespace velantrix_tavori_lib {
namespace {

using args::CommandArgs;
namespace key = args::key;
using shell::Answer;
using shell::Json;
using shell::Value;
using tavori_players::PlayerCfg;
using tavori_sonos::device::PlayMode;

// Returns a copy of the callback kept in the app state's SonosSink, so an operation can carry it
// to the blocking pool.
tavori_players::Sink sink_of(shell::App& app) {
    return app.state().get<sonos::SonosSink>().callback;
}

namespace asio = boost::asio;
using sonos::Reading;
using sonos::Work;

// No immediate answer is set, so run_call sends this Work to off_thread, together with its
// fallback.
Work blocking(std::function<Value()> operation, Value fallback) {
    return {std::move(operation), std::move(fallback), nullptr};
}

// An answer known once the arguments are read: an unknown transport action or
// browse kind reaches no player, and answers as a call that reaches none.
Work answered(Value answer) {
    // With no operation set, run_call resolves with this value on the runtime task itself.
    return {nullptr, nullptr, std::move(answer)};
}

// The fallbacks given to off_thread: an empty zone list for discover and add_zone, and a failed,
// empty result for browse.
const Value kNoZones = Value::parse(R"({"zones":[]})");
const Value kNoItems = Value::parse(R"({"ok":false,"items":[]})");

}  // namespace

// Each reader reads all its arguments at once; the first that cannot be read is
// the answer and nothing runs.

Reading sonos_discover_command(shell::App&, const CommandArgs& a) {
    const auto [deep] = TRY(a.read_all(key::optional_boolean("deep")));
    return blocking([deep] { return tavori_players::discover(deep).to_json(); }, kNoZones);
}

Reading sonos_add_zone_command(shell::App&, const CommandArgs& a) {
    auto [ip] = TRY(a.read_all(key::text("ip")));
    // The ip is moved into the operation, which runs on the blocking pool after this reader has
    // returned, so the operation must own it. The later readers capture their arguments the same
    // way.
    return blocking([ip = std::move(ip)] { return tavori_players::add_zone(ip).to_json(); },
                    kNoZones);
}

Reading sonos_set_players_command(shell::App& app, const CommandArgs& a) {
    // PlayerCfg::list_from_json parses the list while the arguments are read, so a malformed list
    // rejects the call before the registry is touched.
    auto [players] = TRY(a.read_all(key::typed("players", PlayerCfg::list_from_json)));
    // Runs right here on the runtime task, not on the pool. The empty Work has no operation, so
    // the call resolves at once with a default Value.
    tavori_players::set_players(sink_of(app), std::move(players));
    return Work{};
}

Reading sonos_browse_command(shell::App&, const CommandArgs& a) {
    auto [id, word, arg, refresh] = TRY(
        a.read_all(key::text("id"), key::text("kind"), key::text("arg"), key::boolean("refresh")));
    const auto kind = tavori_players::browse_kind(word);
    if (!kind) return answered(kNoItems);
    return blocking(
        [id = std::move(id), kind = *kind, arg = std::move(arg), refresh = refresh] {
            return tavori_players::browse(id, kind, arg, refresh).to_json();
        },
        kNoItems);
}

Reading sonos_artwork_command(shell::App&, const CommandArgs& a) {
    auto [id, art_key] = TRY(a.read_all(key::text("id"), key::text("artKey")));
    return blocking(
        [id = std::move(id), art_key = std::move(art_key)] {
            // The artwork is answered as a string value; the fallback is the empty string.
            return Value(tavori_players::artwork(id, art_key));
        },
        Value(""));
}

Reading sonos_play_item_command(shell::App& app, const CommandArgs& a) {
    auto [id, uri, metadata, track, mode] =
        TRY(a.read_all(key::text("id"), key::text("uri"), key::text("metadata"), key::u32("track"),
                       key::typed("mode", PlayMode::from_json)));
    return blocking(
        [sink = sink_of(app), id = std::move(id), uri = std::move(uri),
         metadata = std::move(metadata), track = track, mode = mode] {
            // PlayMode::from_json parsed the mode while the arguments were read; its automation
            // and randomize fields go to play_item separately.
            return Value(tavori_players::play_item(sink, id, uri, metadata, track, mode.automation,
                                                  mode.randomize));
        },
        Value(false));
}

Reading sonos_transport_command(shell::App& app, const CommandArgs& a) {
    auto [id, word] = TRY(a.read_all(key::text("id"), key::text("action")));
    const auto action = tavori_players::transport_action(word);
    if (!action) return answered(Value(false));
    return blocking(
        [sink = sink_of(app), id = std::move(id), action = *action] {
            return Value(tavori_players::transport(sink, id, action));
        },
        Value(false));
}

Reading sonos_seek_command(shell::App& app, const CommandArgs& a) {
    // positionMs is read as an unsigned 64-bit value and passed to seek unchanged.
    auto [id, position] = TRY(a.read_all(key::text("id"), key::u64("positionMs")));
    return blocking(
        [sink = sink_of(app), id = std::move(id), position = position] {
            return Value(tavori_players::seek(sink, id, position));
        },
        Value(false));
}

Reading sonos_set_volume_command(shell::App& app, const CommandArgs& a) {
    // The volume is read as a signed 32-bit integer and passed on as is; no range is checked here.
    auto [id, volume] = TRY(a.read_all(key::text("id"), key::i32("volume")));
    return blocking(
        [sink = sink_of(app), id = std::move(id), volume = volume] {
            return Value(tavori_players::set_volume(sink, id, volume));
        },
        Value(false));
}

Reading sonos_set_mute_command(shell::App& app, const CommandArgs& a) {
    auto [id, mute] = TRY(a.read_all(key::text("id"), key::boolean("mute")));
    return blocking([sink = sink_of(app), id = std::move(id),
                     mute = mute] { return Value(tavori_players::set_mute(sink, id, mute)); },
                    Value(false));
}

Reading sonos_leave_group_command(shell::App& app, const CommandArgs& a) {
    auto [id] = TRY(a.read_all(key::text("id")));
    return blocking([sink = sink_of(app),
                     id = std::move(id)] { return Value(tavori_players::leave_group(sink, id)); },
                    Value(false));
}

Reading sonos_group_join_command(shell::App&, const CommandArgs& a) {
    // Grouping is addressed by uuid and targetUuid, not by the id the other commands take.
    auto [uuid, target] = TRY(a.read_all(key::text("uuid"), key::text("targetUuid")));
    return blocking(
        [uuid = std::move(uuid), target = std::move(target)] {
            return Value(tavori_players::group_join(uuid, target));
        },
        Value(false));
}

namespace {

// One call as a task on the runtime: it owns its name, arguments and answer
// channel; its blocking work runs on the blocking pool.
asio::awaitable<void> run_call(shell::App& app, AsTask command, std::string name, Json args,
                               shell::Responder responder) {
    // CommandArgs is built over the name and args that the coroutine frame owns, so they outlive
    // the read.
    Reading reading = command.read(app, CommandArgs(name, args));
    if (!reading) {
        // A failed read rejects the call with the reader's error, and no work runs.
        responder.reject(std::move(reading.error()));
        co_return;
    }
    // With no blocking operation, the answer is already known (an answered Work, or the empty one
    // from set_players) and resolves here.
    if (!reading->blocking) {
        responder.resolve(std::move(reading->immediate));
        co_return;
    }
    // The operation and its fallback go to off_thread, and the value it yields becomes the call's
    // answer.
    responder.resolve(
        co_await sonos::off_thread<Value>(std::move(reading->blocking),
                                          std::move(reading->fallback)));
}

}  // namespace

void start_zone_task(shell::App& app, AsTask command, shell::Invoke& invoke) {
    // The invoke's command, args and responder are moved into the task, so the caller must not use
    // them afterwards. Detached means nothing waits on the task.
    asio::co_spawn(task_runtime::workers(),
                   run_call(app, command, std::move(invoke.command), std::move(invoke.args),
                            std::move(invoke.responder)),
                   asio::detached);
}

namespace sonos {

void emit_status(shell::App& app, const tavori_players::StatusEvent& status) {
    app.emit("sonos://status", status.to_json());
}

SonosSink make_sink(shell::App& app) {
    // The callback keeps a raw pointer, so the app must outlive every copy of the sink, including
    // copies captured by pending operations.
    shell::App* handle = &app;
    // Held through a shared_ptr to a const function, so every copy of the sink shares one
    // callable.
    return {std::make_shared<const std::function<void(tavori_players::Event)>>(
        [handle](tavori_players::Event event) { emit_status(*handle, event.status); })};
}

}  // namespace sonos
}  // namespace velantrix_tavori_lib
