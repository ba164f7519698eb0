/*
 * Stands in for a UPnP media player on a loopback address at port 1400, so tests can drive client
 * code against it and inspect what it was sent. The LoopbackServer hands each connection, on its
 * own thread, to serve. serve applies the current Mode, parses the bytes into a PlayerRequest,
 * logs it and writes the reply from answer. answer returns the device description by path;
 * otherwise it uses a handler scripted with on, reply or fault, and otherwise a built-in action
 * from kBuiltIns that reads and changes PlayerState. Script, state, containers, settings and log
 * are all guarded by mutex_, so tests may change or read them while requests arrive.
 */
#include "tavori_testing/fake_player.hpp"

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tavori_core/text.hpp"

namespace tavori_testing {
namespace {

// Matches by scheme prefix only; AddURIToQueue uses it to decide whether to refuse, and only when
// refusing queued streams is switched on.
bool is_stream_uri(std::string_view uri) {
    for (const std::string_view scheme :
         {"x-sonosapi-stream:", "x-sonosapi-radio:", "x-rincon-mp3radio:", "x-sonosapi-hls:", "aac:"})
        if (uri.starts_with(scheme)) return true;
    return false;
}

// Built-ins answer in these services by name, whatever service the request's SOAPACTION named. The
// exceptions are done, browse and zone_group_state, which echo the request's own service.
constexpr std::string_view kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr std::string_view kRendering = "urn:schemas-upnp-org:service:RenderingControl:1";
// Opening tag for a Browse result; browse appends the entries as given, closes the document with
// </DIDL-Lite>, then escapes the whole of it into the Result element.
constexpr std::string_view kDidlHeader =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
    "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";

// Decodes the five predefined XML entities in one left-to-right pass, and the output is never
// rescanned, so "&amp;lt;" becomes "&lt;", not "<". A '&' that starts no listed entity, numeric
// references included, is copied as is.
std::string unescape(std::string_view s) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [entity, c] : entities) {
                if (s.substr(i, entity.size()) == entity) {
                    out += c;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// Finds a header by lower-case name in a lowercased copy but cuts the value from the original head
// at the same offsets, so its case survives. The name must follow a CRLF, which keeps the request
// line from matching. Spaces and double quotes are trimmed at both ends, so SOAPACTION:
// "urn:x#Play" gives urn:x#Play. A missing header gives an empty string.
std::string header_value(std::string_view head, std::string_view lower_name) {
    std::string lower(head);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string key = "\r\n" + std::string(lower_name) + ":";
    const std::size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    // When the header is the last line of head there is no further CRLF; npos minus start then
    // exceeds the length and substr takes the rest.
    std::string value(head.substr(start, lower.find("\r\n", start) - start));
    while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.pop_back();
    return value;
}

// Splits one raw HTTP request. The path is the request-line token between the first two spaces,
// service and action come from SOAPACTION split at its '#', and the body is everything after the
// blank line. Without a '#' both stay empty, which no built-in matches.
PlayerRequest parse_request(std::string raw) {
    PlayerRequest request;
    const std::size_t head_end = raw.find("\r\n\r\n");
    const std::string_view head = std::string_view(raw).substr(0, head_end);
    const std::size_t first_space = head.find(' ');
    const std::size_t second_space = head.find(' ', first_space + 1);
    if (first_space != std::string_view::npos && second_space != std::string_view::npos)
        request.path = std::string(head.substr(first_space + 1, second_space - first_space - 1));
    const std::string soap_action = header_value(head, "soapaction");
    if (const std::size_t hash = soap_action.find('#'); hash != std::string::npos) {
        request.service = soap_action.substr(0, hash);
        request.action = soap_action.substr(hash + 1);
    }
    // Without a blank line the whole request is treated as head and the body stays empty.
    if (head_end != std::string::npos) request.body = raw.substr(head_end + 4);
    request.raw = std::move(raw);
    return request;
}

// Every successful built-in reply is HTTP 200 with a SOAP envelope; inner holds the out-arguments
// as already-escaped XML.
PlayerReply ok(std::string_view service, std::string_view action, std::string_view inner = "") {
    return {200, soap_response(service, action, inner)};
}

// What a built-in action reads and changes, taken under the player's lock.
struct Turn {
    // These references point into the FakePlayer and the request. They are valid only during the
    // built_in call, which builds the Turn while holding mutex_.
    const PlayerRequest& request;
    PlayerState& state;
    const std::map<std::string, FakePlayer::Container>& containers;
    std::string uid;
    std::string_view ip;
    std::string_view room_name;
    bool refuse_queued_streams;
};

// The action's answer without out-arguments, in the service it was asked of.
PlayerReply done(const Turn& t) {
    return ok(t.request.service, t.request.action);
}

// Appends one entry and reports the new queue length as both the first enqueued track number and
// the new length, so with two entries already queued both read 3. Only EnqueuedURI and its
// metadata are read, so every entry goes to the end.
PlayerReply add_uri_to_queue(const Turn& t) {
    const PlayerRequest& r = t.request;
    // The refusal comes before the queue is touched, so a refused stream leaves the queue as it
    // was; the fault carries HTTP status 500.
    if (t.refuse_queued_streams && is_stream_uri(r.arg("EnqueuedURI")))
        return {500, soap_fault(800)};
    t.state.queue.push_back({r.arg("EnqueuedURI"), r.arg("EnqueuedURIMetaData")});
    const std::string n = std::to_string(t.state.queue.size());
    return ok(kAvTransport, r.action,
              "<FirstTrackNumberEnqueued>" + n +
                  "</FirstTrackNumberEnqueued>"
                  "<NumTracksAdded>1</NumTracksAdded><NewQueueLength>" +
                  n + "</NewQueueLength>");
}

// Reports whatever transport string the state holds, as set by Play, Pause, Stop or set_state;
// status and speed are fixed.
PlayerReply transport_info(const Turn& t) {
    return ok(kAvTransport, t.request.action,
              "<CurrentTransportState>" + t.state.transport +
                  "</CurrentTransportState>"
                  "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</"
                  "CurrentSpeed>");
}

// The first queue entry, or the transport's own URI while the queue is empty.
PlayerReply position_info(const Turn& t) {
    const PlayerState& s = t.state;
    // With an empty queue the track is the transport's own URI and Track reads 0. Otherwise Track
    // reads 1 and the first queue entry is reported whatever was skipped, since Next and Previous
    // change nothing.
    const QueueEntry track =
        s.queue.empty() ? QueueEntry{s.current_uri, s.current_metadata} : s.queue.front();
    return ok(kAvTransport, t.request.action,
              "<Track>" + std::string(s.queue.empty() ? "0" : "1") +
                  "</Track>"
                  "<TrackDuration>" + s.track_duration + "</TrackDuration><TrackMetaData>" +
                  FakePlayer::escape(track.metadata) + "</TrackMetaData><TrackURI>" +
                  FakePlayer::escape(track.uri) +
                  "</TrackURI><RelTime>" + s.rel_time + "</RelTime><AbsTime>NOT_IMPLEMENTED</AbsTime>"
                  "<RelCount>2147483647</RelCount><AbsCount>2147483647</AbsCount>");
}

// NrTracks is the queue length; URIs and metadata are escaped because they travel as text inside
// the response XML.
PlayerReply media_info(const Turn& t) {
    const PlayerState& s = t.state;
    return ok(kAvTransport, t.request.action,
              "<NrTracks>" + std::to_string(s.queue.size()) +
                  "</NrTracks>"
                  "<MediaDuration>NOT_IMPLEMENTED</MediaDuration><CurrentURI>" +
                  FakePlayer::escape(s.current_uri) + "</CurrentURI><CurrentURIMetaData>" +
                  FakePlayer::escape(s.current_metadata) +
                  "</CurrentURIMetaData><NextURI></NextURI><NextURIMetaData></NextURIMetaData>"
                  "<PlayMedium>NETWORK</PlayMedium><RecordMedium>NOT_IMPLEMENTED</RecordMedium>"
                  "<WriteStatus>NOT_IMPLEMENTED</WriteStatus>");
}

// A household of this one player, coordinating its own group.
PlayerReply zone_group_state(const Turn& t) {
    // The topology is built as XML, then escaped as a whole into the out-argument. The room name
    // is escaped once for its attribute and again with the document, so an '&' in it arrives as
    // &amp;amp;.
    const std::string& uid = t.uid;
    const std::string state =
        "<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator=\"" + uid + "\" ID=\"" + uid +
        ":1\"><ZoneGroupMember UUID=\"" + uid + "\" Location=\"http://" + std::string(t.ip) +
        ":1400/xml/device_description.xml\" ZoneName=\"" + FakePlayer::escape(t.room_name) +
        "\" Icon=\"\" Configuration=\"1\" SoftwareVersion=\"80.1-55014\" SWGen=\"2\" "
        "MinCompatibleVersion=\"79.0-00000\" "
        "LegacyCompatibleVersion=\"58.0-00000\" BootSeq=\"42\" TVConfigurationError=\"0\" "
        "HdmiCecAvailable=\"0\" "
        "WirelessMode=\"0\" WirelessLeafOnly=\"0\" ChannelFreq=\"2437\" "
        "BehindWifiExtender=\"0\" WifiEnabled=\"1\" "
        "EthLink=\"1\" Orientation=\"0\" RoomCalibrationState=\"4\" SecureRegState=\"3\" "
        "VoiceConfigState=\"0\" "
        "MicEnabled=\"0\" AirPlayEnabled=\"1\" IdleState=\"1\" MoreInfo=\"\" SSLPort=\"1443\" "
        "HHSSLPort=\"1843\"/>"
        "</ZoneGroup></ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>";
    return ok(t.request.service, t.request.action,
              "<ZoneGroupState>" + FakePlayer::escape(state) + "</ZoneGroupState>");
}

// A page of a container's entries; an unknown container is UPnP error 701.
PlayerReply browse(const Turn& t) {
    // Serves a window of a container set with set_container. With four entries, StartingIndex 2
    // and RequestedCount 3, entries 2 and 3 are returned and NumberReturned is 2. A start past the
    // end returns an empty DIDL document and 0.
    const PlayerRequest& r = t.request;
    const auto it = t.containers.find(r.arg("ObjectID"));
    if (it == t.containers.end()) return {500, soap_fault(701)};
    const FakePlayer::Container& c = it->second;
    // strtoul yields 0 for a missing or non-numeric argument, so a request without RequestedCount
    // gets no entries.
    const std::size_t start = std::strtoul(r.arg("StartingIndex").c_str(), nullptr, 10);
    const std::size_t wanted = std::strtoul(r.arg("RequestedCount").c_str(), nullptr, 10);
    std::string didl(kDidlHeader);
    std::size_t returned = 0;
    for (std::size_t i = start; i < c.entries.size() && returned < wanted; ++i, ++returned)
        didl += c.entries[i];
    didl += "</DIDL-Lite>";
    std::string inner = "<Result>" + FakePlayer::escape(didl) + "</Result><NumberReturned>" +
                        std::to_string(returned) + "</NumberReturned>";
    // TotalMatches is left out entirely when send_total is false; otherwise it is the given total
    // or, if none was given, the entry count.
    if (c.send_total)
        inner += "<TotalMatches>" +
                 std::to_string(c.total.value_or(static_cast<int>(c.entries.size()))) +
                 "</TotalMatches>";
    inner += "<UpdateID>1</UpdateID>";
    return ok(r.service, r.action, inner);
}

// The built-in actions; any other is answered with UPnP error 401.
struct BuiltIn {
    // A plain function pointer, so the table can be constexpr; the capture-free lambdas below
    // convert to it.
    std::string_view action;
    PlayerReply (*answer)(const Turn&);
};

// Searched linearly by exact action name in built_in, and each name appears once, so order does
// not matter. Every answer runs with mutex_ held, so it must reach player data through the Turn
// and not through locking FakePlayer members.
constexpr BuiltIn kBuiltIns[] = {
    {"GetVolume",
     [](const Turn& t) {
         return ok(kRendering, t.request.action,
                   "<CurrentVolume>" + std::to_string(t.state.volume) + "</CurrentVolume>");
     }},
    {"SetVolume",
     [](const Turn& t) {
         // atoi gives 0 for a missing or non-numeric value, and the number is stored without
         // clamping, so 150 is kept as 150.
         t.state.volume = std::atoi(t.request.arg("DesiredVolume").c_str());
         return ok(kRendering, t.request.action);
     }},
    {"GetMute",
     [](const Turn& t) {
         return ok(kRendering, t.request.action,
                   std::string("<CurrentMute>") + (t.state.muted ? "1" : "0") + "</CurrentMute>");
     }},
    {"SetMute",
     [](const Turn& t) {
         // Only the exact text 1 mutes; anything else, including a missing argument, unmutes.
         t.state.muted = t.request.arg("DesiredMute") == "1";
         return ok(kRendering, t.request.action);
     }},
    {"Play",
     [](const Turn& t) {
         t.state.transport = "PLAYING";
         return done(t);
     }},
    {"Pause",
     [](const Turn& t) {
         t.state.transport = "PAUSED_PLAYBACK";
         return done(t);
     }},
    {"Stop",
     [](const Turn& t) {
         t.state.transport = "STOPPED";
         return done(t);
     }},
    {"Next", done},
    {"Previous", done},
    {"Seek",
     [](const Turn& t) {
         // Records unit and target joined by a space: Unit REL_TIME with Target 0:01:00 gives
         // "REL_TIME 0:01:00". The reported position is not moved.
         t.state.last_seek = t.request.arg("Unit") + " " + t.request.arg("Target");
         return done(t);
     }},
    {"SetPlayMode",
     [](const Turn& t) {
         t.state.play_mode = t.request.arg("NewPlayMode");
         return done(t);
     }},
    {"SetCrossfadeMode",
     [](const Turn& t) {
         t.state.crossfade = t.request.arg("CrossfadeMode") == "1";
         return done(t);
     }},
    {"RemoveAllTracksFromQueue",
     [](const Turn& t) {
         // After this, GetPositionInfo falls back to the transport's own URI and GetMediaInfo
         // reports 0 tracks.
         t.state.queue.clear();
         return done(t);
     }},
    {"SetAVTransportURI",
     [](const Turn& t) {
         t.state.current_uri = t.request.arg("CurrentURI");
         t.state.current_metadata = t.request.arg("CurrentURIMetaData");
         return done(t);
     }},
    {"BecomeCoordinatorOfStandaloneGroup",
     [](const Turn& t) {
         // Only a current URI with the x-rincon: prefix is dropped; any other URI and the whole
         // queue are kept.
         if (t.state.current_uri.starts_with("x-rincon:")) t.state.current_uri.clear();
         return done(t);
     }},
    {"AddURIToQueue", add_uri_to_queue},
    {"GetTransportInfo", transport_info},
    {"GetPositionInfo", position_info},
    {"GetMediaInfo", media_info},
    {"GetZoneGroupState", zone_group_state},
    {"Browse", browse},
};

// Candidate addresses spread by process id, so concurrent test processes rarely meet.
std::string candidate_ip(unsigned attempt) {
    // counter is shared by every call in the process and attempt is added on top, so retries and
    // later players move to other addresses. For process id 1234 and n 0, the octets are 1 + 1234
    // % 250 = 235, 1 + (4 + 0) % 250 = 5 and 2 + 0 = 2, giving 127.235.5.2. The last octet runs
    // from 2 to 251.
    static std::atomic<unsigned> counter{0};
    const unsigned pid = static_cast<unsigned>(::getpid());
    const unsigned n = counter++ + attempt;
    return "127." + std::to_string(1 + pid % 250) + "." +
           std::to_string(1 + (pid / 250 + n / 250) % 250) + "." + std::to_string(2 + n % 250);
}

}  // namespace

// Returns the text between the first <name> and the next </name>, still escaped. A missing or
// unclosed element gives an empty string, the same as an empty element. The match is literal, so
// an open tag with attributes is not found.
std::string PlayerRequest::raw_arg(std::string_view name) const {
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const std::size_t start = body.find(open);
    if (start == std::string::npos) return {};
    const std::size_t end = body.find(close, start + open.size());
    if (end == std::string::npos) return {};
    return body.substr(start + open.size(), end - start - open.size());
}

std::string PlayerRequest::arg(std::string_view name) const {
    return unescape(raw_arg(name));
}

// Wraps inner_xml in an envelope whose response element is the action name plus Response, in the
// given service namespace; Play in AVTransport gives <u:PlayResponse
// xmlns:u="urn:schemas-upnp-org:service:AVTransport:1">.
std::string soap_response(std::string_view service, std::string_view action,
                          std::string_view inner_xml) {
    std::string out =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    out += "<u:" + std::string(action) + "Response xmlns:u=\"" + std::string(service) + "\">";
    out += inner_xml;
    out += "</u:" + std::string(action) + "Response></s:Body></s:Envelope>";
    return out;
}

// Builds a SOAP client fault carrying the given UPnP error code; every caller here pairs it with
// HTTP status 500.
std::string soap_fault(int upnp_error) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           std::to_string(upnp_error) +
           "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

std::string FakePlayer::escape(std::string_view text) {
    return tavori_core::text::xml_escaped(text);
}

FakePlayer::FakePlayer() : FakePlayer(Options{}) {}

// Port 1400 is fixed because the description location built in zone_group_state names it, so each
// player needs its own address rather than its own port. Serving is concurrent, with one thread
// per connection.
FakePlayer::FakePlayer(Options options) : options_(std::move(options)) {
    ServerOptions server_options;
    server_options.port = 1400;
    server_options.concurrent = true;
    // Tries up to 64 addresses. LoopbackServer's constructor throws runtime_error when it cannot
    // bind, and the loop then moves on to the next candidate.
    for (unsigned attempt = 0; attempt < 64 && !server_; ++attempt) {
        server_options.ip = candidate_ip(attempt);
        try {
            server_ = std::make_unique<LoopbackServer>([this](Connection& c) { serve(c); },
                                                       server_options);
            ip_ = server_options.ip;
        } catch (const std::runtime_error&) {
            // Address in use by another test process: try the next one.
        }
    }
    if (!server_) throw std::runtime_error("fake player: no free loopback address for port 1400");
}

// Destroying the server first stops and joins its threads, which call serve and read the other
// members, before those members are destroyed.
FakePlayer::~FakePlayer() {
    server_.reset();
}

// Strips a leading uuid: from the UDN, so uuid:abc gives abc; a UDN without the prefix is returned
// unchanged.
std::string FakePlayer::uid() const {
    const std::string_view udn = options_.udn;
    return std::string(tavori_core::text::strip_prefix(udn, "uuid:").value_or(udn));
}

void FakePlayer::reply(std::string action, std::string inner_xml) {
    // The canned inner XML is wrapped per request using the request's own service and action, so
    // one script serves whichever service asks.
    on(std::move(action), [inner = std::move(inner_xml)](const PlayerRequest& r) {
        return PlayerReply{200, soap_response(r.service, r.action, inner)};
    });
}

void FakePlayer::fault(std::string action, int upnp_error) {
    // Answers the action with HTTP 500 and the given UPnP error code, whatever the request holds.
    on(std::move(action), [upnp_error](const PlayerRequest&) {
        return PlayerReply{500, soap_fault(upnp_error)};
    });
}

// A later call for the same action replaces the earlier handler. Scripted handlers take precedence
// over built-ins, but not over the device description path.
void FakePlayer::on(std::string action, std::function<PlayerReply(const PlayerRequest&)> handler) {
    std::lock_guard lock(mutex_);
    script_[std::move(action)] = std::move(handler);
}

// Once removed, the action falls back to its built-in answer, or to error 401 if it has none.
void FakePlayer::clear_script(const std::string& action) {
    std::lock_guard lock(mutex_);
    script_.erase(action);
}

// serve reads the mode once per connection, so a change affects connections that start afterwards,
// not one already being served.
void FakePlayer::set_mode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void FakePlayer::set_slow_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    slow_delay_ = delay;
}

// When set, this text is served in place of the generated description; a non-200
// description_status still takes precedence.
void FakePlayer::set_description(std::string xml) {
    std::lock_guard lock(mutex_);
    description_override_ = std::move(xml);
}

void FakePlayer::set_refuse_queued_streams(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_queued_streams_ = refuse;
}

// Any status other than 200 makes description requests fail with that status and a short HTML
// body.
void FakePlayer::set_description_status(int status) {
    std::lock_guard lock(mutex_);
    description_status_ = status;
}

// Replaces any earlier container with the same object ID; browse looks containers up by the
// request's ObjectID.
void FakePlayer::set_container(std::string object_id, std::vector<std::string> entries,
                               std::optional<int> total_matches, bool send_total) {
    std::lock_guard lock(mutex_);
    containers_[std::move(object_id)] = {std::move(entries), total_matches, send_total};
}

// Returns a copy taken under the lock, so it reflects a single moment and later requests do not
// change it.
PlayerState FakePlayer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FakePlayer::set_state(PlayerState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

// Every request that was read is logged, including description fetches and ones left unanswered in
// Hang mode. Connections dropped in Refuse mode are never read, so they never appear.
std::vector<PlayerRequest> FakePlayer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Requests without an action, such as description fetches, are skipped.
std::vector<std::string> FakePlayer::actions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : log_)
        if (!r.action.empty()) out.push_back(r.action);
    return out;
}

// Counts exact matches in one snapshot of the log.
std::size_t FakePlayer::count(std::string_view action) const {
    std::size_t n = 0;
    for (const auto& a : actions()) n += a == action;
    return n;
}

// Counted by path rather than action, since description fetches carry no SOAPACTION.
std::size_t FakePlayer::description_fetches() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : log_) n += r.path == "/xml/device_description.xml";
    return n;
}

void FakePlayer::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Mode and delay are copied under the lock, and the lock is released before any network wait. A
// slow or hanging connection therefore never blocks tests or other connections.
void FakePlayer::serve(Connection& connection) {
    Mode mode;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        delay = slow_delay_;
    }
    // Refuse closes before reading, so the client sees the connection drop and nothing is logged.
    if (mode == Mode::Refuse) {
        connection.close_abruptly();
        return;
    }
    PlayerRequest request = parse_request(connection.read_request());
    {
        std::lock_guard lock(mutex_);
        // The request is logged before Hang or Slow take effect, so tests can see requests that
        // are answered late or never.
        log_.push_back(request);
    }
    if (mode == Mode::Hang) {
        // Keeps the connection open, reading and discarding, until the client closes it or the
        // server stops.
        connection.hold();
        return;
    }
    // The sleep comes before answer runs, so the reply reflects the state as it is after the
    // delay.
    if (mode == Mode::Slow) std::this_thread::sleep_for(delay);
    send(connection, answer(request), mode);
}

void FakePlayer::send(Connection& connection, const PlayerReply& reply, Mode mode) {
    // Only 200 and 404 get their own reason phrases; every other status is labelled Internal
    // Server Error.
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       (reply.status == 200   ? " OK"
                        : reply.status == 404 ? " Not Found"
                                              : " Internal Server Error") +
                       "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nEXT:\r\n"
                       "Server: Linux UPnP/1.0 Sonos/80.1-55014 (ZPS18)\r\nConnection: close\r\n";
    // Every mode except Chunked sends a Content-Length and the whole body in one write.
    if (mode != Mode::Chunked) {
        connection.send(head + "CONTENT-LENGTH: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                        reply.body);
        return;
    }
    std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
    constexpr std::size_t kChunk = 64;
    // The body goes in 64-byte chunks, each prefixed with its length in hex. A 150-byte body gives
    // chunks of 40, 40 and 16 hex bytes, and a zero-length chunk ends the message. An empty body
    // sends only that final chunk.
    for (std::size_t at = 0; at < reply.body.size(); at += kChunk) {
        const std::string_view part = std::string_view(reply.body).substr(at, kChunk);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size;
        out += part;
        out += "\r\n";
    }
    connection.send(out + "0\r\n\r\n");
}

// The description path is checked first, so scripts cannot override it; its status and text come
// from set_description_status and set_description.
PlayerReply FakePlayer::answer(const PlayerRequest& request) {
    if (request.path == "/xml/device_description.xml") {
        std::lock_guard lock(mutex_);
        if (description_status_ != 200) return {description_status_, "<html>not found</html>"};
        return {200, description_override_.value_or(description())};
    }
    std::function<PlayerReply(const PlayerRequest&)> scripted;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied out and called after the lock is released, so a scripted handler
        // may itself call FakePlayer members that lock.
        if (auto it = script_.find(request.action); it != script_.end()) scripted = it->second;
    }
    if (scripted) return scripted(request);
    return built_in(request);
}

PlayerReply FakePlayer::built_in(const PlayerRequest& r) {
    // The lock is held for the whole built-in, so each action's read and change of state is atomic
    // with respect to other connections and to test calls.
    std::lock_guard lock(mutex_);
    const Turn turn{.request = r,
                    .state = state_,
                    .containers = containers_,
                    .uid = uid(),
                    .ip = ip_,
                    .room_name = options_.room_name,
                    .refuse_queued_streams = refuse_queued_streams_};
    for (const BuiltIn& entry : kBuiltIns)
        if (entry.action == r.action) return entry.answer(turn);
    // No built-in by that name: HTTP 500 with UPnP error 401.
    return {500, soap_fault(401)};
}

// Builds the root device description from the options. The friendly name joins ip_, model name and
// uid with " - ", and the two embedded devices reuse the UDN with _MR and _MS appended.
std::string FakePlayer::description() const {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
           "  <specVersion>\n    <major>1</major>\n    <minor>0</minor>\n  </specVersion>\n"
           "  <device>\n"
           "    <deviceType>urn:schemas-upnp-org:device:ZonePlayer:1</deviceType>\n"
           "    <friendlyName>" +
           ip_ + " - " + escape(options_.model_name) + " - " + uid() +
           "</friendlyName>\n"
           "    <manufacturer>Sonos, Inc.</manufacturer>\n"
           "    <modelNumber>S18</modelNumber>\n"
           "    <modelName>" +
           escape(options_.model_name) +
           "</modelName>\n"
           "    <softwareVersion>80.1-55014</softwareVersion>\n"
           "    <UDN>" +
           escape(options_.udn) +
           "</UDN>\n"
           "    <roomName>" +
           escape(options_.room_name) +
           "</roomName>\n"
           "    <displayName>One</displayName>\n"
           "    <zoneType>18</zoneType>\n"
           "    <deviceList>\n"
           "      <device>\n"
           "        <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
           "        <UDN>" +
           escape(options_.udn) +
           "_MR</UDN>\n"
           "      </device>\n"
           "      <device>\n"
           "        <deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>\n"
           "        <UDN>" +
           escape(options_.udn) +
           "_MS</UDN>\n"
           "      </device>\n"
           "    </deviceList>\n"
           "  </device>\n"
           "</root>\n";
}

}  // namespace tavori_testing
