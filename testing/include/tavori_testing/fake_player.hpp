#pragma once
// A fake Sonos player on its own loopback address, port 1400: it answers the
// device description and SOAP actions the way real players do (escaped DIDL
// inside SOAP, UPnP faults with HTTP 500), keeps the state the actions change,
// and logs every request in order. Tests script it per action.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavori_testing/loopback_server.hpp"

namespace tavori_testing {

// One request the player received.
struct PlayerRequest {
    std::string path;
    std::string service;  // from SOAPACTION, e.g. "urn:schemas-upnp-org:service:AVTransport:1"
    std::string action;   // from SOAPACTION, e.g. "Play"; empty for a plain GET
    std::string raw;      // the request bytes
    std::string body;

    // The text of the first <name>...</name> inside the body, XML entities decoded.
    std::string arg(std::string_view name) const;
    // The raw text between <name> and </name>, entities left as sent.
    std::string raw_arg(std::string_view name) const;
};

// What the player answers: an HTTP status and the bytes of the body.
struct PlayerReply {
    int status = 200;
    std::string body;
};

struct QueueEntry {
    std::string uri;
    std::string metadata;
};

// What the player's actions change.
struct PlayerState {
    int volume = 25;
    bool muted = false;
    std::string transport = "STOPPED";  // PLAYING, PAUSED_PLAYBACK, STOPPED, TRANSITIONING
    std::string play_mode = "NORMAL";
    bool crossfade = false;
    std::string current_uri{};       // SetAVTransportURI
    std::string current_metadata{};  // unescaped DIDL-Lite
    std::vector<QueueEntry> queue{};
    std::string last_seek{};  // "REL_TIME 0:01:00" or "TRACK_NR 5"
    // GetPositionInfo's track length and position ("H:MM:SS").
    std::string track_duration = "0:00:00";
    std::string rel_time = "0:00:00";
};

class FakePlayer {
  public:
    enum class Mode {
        Normal,
        Hang,     // accept, read the request, never answer
        Refuse,   // close each connection at once without answering
        Chunked,  // answer with chunked transfer coding
        Slow,     // wait `slow_delay` before answering
    };

    struct Options {
        std::string room_name = "Kitchen";
        // The UDN as the description states it ("uuid:RINCON_…").
        std::string udn = "uuid:RINCON_000E58A0123401400";
        std::string model_name = "Sonos One";
    };

    FakePlayer();
    explicit FakePlayer(Options options);
    ~FakePlayer();
    FakePlayer(const FakePlayer&) = delete;
    FakePlayer& operator=(const FakePlayer&) = delete;

    // The player's address (127.x.y.z); it listens on port 1400.
    const std::string& ip() const { return ip_; }
    std::string uid() const;  // the UDN without "uuid:"

    // Scripting. A scripted action overrides the built-in behaviour.
    void reply(std::string action, std::string inner_xml);  // 200 with these out-arguments
    void fault(std::string action, int upnp_error = 401);   // HTTP 500 with a UPnP fault
    void on(std::string action, std::function<PlayerReply(const PlayerRequest&)> handler);
    void clear_script(const std::string& action);
    void set_mode(Mode mode);
    void set_slow_delay(std::chrono::milliseconds delay);
    void set_description(std::string xml);    // replaces the generated description
    void set_description_status(int status);  // e.g. 404; 200 restores
    // As real players do: AddURIToQueue of a radio stream URI (x-sonosapi-stream:,
    // x-sonosapi-radio:, x-rincon-mp3radio:, x-sonosapi-hls:, aac:) answers HTTP 500.
    void set_refuse_queued_streams(bool refuse);

    // A ContentDirectory container served by Browse: DIDL-Lite <item>/<container>
    // fragments. The answer's TotalMatches is `total_matches`, or the number of
    // entries when it is not given; with `send_total` false it carries none.
    void set_container(std::string object_id, std::vector<std::string> entries,
                       std::optional<int> total_matches = std::nullopt, bool send_total = true);

    PlayerState state() const;
    void set_state(PlayerState state);

    std::vector<PlayerRequest> requests() const;
    std::vector<std::string> actions() const;  // SOAP actions in order
    std::size_t count(std::string_view action) const;
    std::size_t description_fetches() const;
    void clear_log();

    // Escaping as players do it inside SOAP values: the controller's own escaper,
    // whose tests compare its output with literal bytes, never with this.
    static std::string escape(std::string_view text);

    // A container as set_container keeps it.
    struct Container {
        std::vector<std::string> entries;
        std::optional<int> total;
        bool send_total;
    };

  private:
    void serve(Connection& connection);
    PlayerReply answer(const PlayerRequest& request);
    PlayerReply built_in(const PlayerRequest& request);
    std::string description() const;
    void send(Connection& connection, const PlayerReply& reply, Mode mode);

    Options options_;
    std::string ip_;
    mutable std::mutex mutex_;
    PlayerState state_;
    Mode mode_ = Mode::Normal;
    std::chrono::milliseconds slow_delay_{300};
    std::optional<std::string> description_override_;
    int description_status_ = 200;
    bool refuse_queued_streams_ = false;
    std::map<std::string, std::function<PlayerReply(const PlayerRequest&)>> script_;
    std::map<std::string, Container> containers_;
    std::vector<PlayerRequest> log_;
    std::unique_ptr<LoopbackServer> server_;
};

// A SOAP answer envelope as players send it.
std::string soap_response(std::string_view service, std::string_view action,
                          std::string_view inner_xml);
// A UPnP fault envelope (sent with HTTP 500).
std::string soap_fault(int upnp_error);

}  // namespace tavori_testing
