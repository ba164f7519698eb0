#include "tavori_testing/fake_player.hpp"

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tavori_testing {
namespace {

bool is_stream_uri(std::string_view uri) {
    for (const std::string_view scheme :
         {"x-sonosapi-stream:", "x-sonosapi-radio:", "x-rincon-mp3radio:", "x-sonosapi-hls:", "aac:"})
        if (uri.starts_with(scheme)) return true;
    return false;
}

constexpr std::string_view kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr std::string_view kRendering = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr std::string_view kDidlHeader =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
    "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";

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

std::string header_value(std::string_view head, std::string_view lower_name) {
    std::string lower(head);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string key = "\r\n" + std::string(lower_name) + ":";
    const std::size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    std::string value(head.substr(start, lower.find("\r\n", start) - start));
    while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.pop_back();
    return value;
}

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
    if (head_end != std::string::npos) request.body = raw.substr(head_end + 4);
    request.raw = std::move(raw);
    return request;
}

PlayerReply ok(std::string_view service, std::string_view action, std::string_view inner = "") {
    return {200, soap_response(service, action, inner)};
}

// Candidate addresses spread by process id, so concurrent test processes rarely meet.
std::string candidate_ip(unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const unsigned pid = static_cast<unsigned>(::getpid());
    const unsigned n = counter++ + attempt;
    return "127." + std::to_string(1 + pid % 250) + "." +
           std::to_string(1 + (pid / 250 + n / 250) % 250) + "." + std::to_string(2 + n % 250);
}

}  // namespace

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

std::string soap_fault(int upnp_error) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           std::to_string(upnp_error) +
           "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

std::string FakePlayer::escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

FakePlayer::FakePlayer() : FakePlayer(Options{}) {}

FakePlayer::FakePlayer(Options options) : options_(std::move(options)) {
    ServerOptions server_options;
    server_options.port = 1400;
    server_options.concurrent = true;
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

FakePlayer::~FakePlayer() {
    server_.reset();
}

std::string FakePlayer::uid() const {
    std::string_view udn = options_.udn;
    if (udn.starts_with("uuid:")) udn.remove_prefix(5);
    return std::string(udn);
}

void FakePlayer::reply(std::string action, std::string inner_xml) {
    on(std::move(action), [inner = std::move(inner_xml)](const PlayerRequest& r) {
        return PlayerReply{200, soap_response(r.service, r.action, inner)};
    });
}

void FakePlayer::fault(std::string action, int upnp_error) {
    on(std::move(action), [upnp_error](const PlayerRequest&) {
        return PlayerReply{500, soap_fault(upnp_error)};
    });
}

void FakePlayer::on(std::string action, std::function<PlayerReply(const PlayerRequest&)> handler) {
    std::lock_guard lock(mutex_);
    script_[std::move(action)] = std::move(handler);
}

void FakePlayer::clear_script(const std::string& action) {
    std::lock_guard lock(mutex_);
    script_.erase(action);
}

void FakePlayer::set_mode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void FakePlayer::set_slow_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    slow_delay_ = delay;
}

void FakePlayer::set_description(std::string xml) {
    std::lock_guard lock(mutex_);
    description_override_ = std::move(xml);
}

void FakePlayer::set_refuse_queued_streams(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_queued_streams_ = refuse;
}

void FakePlayer::set_description_status(int status) {
    std::lock_guard lock(mutex_);
    description_status_ = status;
}

void FakePlayer::set_container(std::string object_id, std::vector<std::string> entries,
                               std::optional<int> total_matches, bool send_total) {
    std::lock_guard lock(mutex_);
    containers_[std::move(object_id)] = {std::move(entries), total_matches, send_total};
}

PlayerState FakePlayer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FakePlayer::set_state(PlayerState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

std::vector<PlayerRequest> FakePlayer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> FakePlayer::actions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : log_)
        if (!r.action.empty()) out.push_back(r.action);
    return out;
}

std::size_t FakePlayer::count(std::string_view action) const {
    std::size_t n = 0;
    for (const auto& a : actions()) n += a == action;
    return n;
}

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

void FakePlayer::serve(Connection& connection) {
    Mode mode;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        delay = slow_delay_;
    }
    if (mode == Mode::Refuse) {
        connection.close_abruptly();
        return;
    }
    PlayerRequest request = parse_request(connection.read_request());
    {
        std::lock_guard lock(mutex_);
        log_.push_back(request);
    }
    if (mode == Mode::Hang) {
        connection.hold();
        return;
    }
    if (mode == Mode::Slow) std::this_thread::sleep_for(delay);
    send(connection, answer(request), mode);
}

void FakePlayer::send(Connection& connection, const PlayerReply& reply, Mode mode) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       (reply.status == 200   ? " OK"
                        : reply.status == 404 ? " Not Found"
                                              : " Internal Server Error") +
                       "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nEXT:\r\n"
                       "Server: Linux UPnP/1.0 Sonos/80.1-55014 (ZPS18)\r\nConnection: close\r\n";
    if (mode != Mode::Chunked) {
        connection.send(head + "CONTENT-LENGTH: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                        reply.body);
        return;
    }
    std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
    constexpr std::size_t kChunk = 64;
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

PlayerReply FakePlayer::answer(const PlayerRequest& request) {
    if (request.path == "/xml/device_description.xml") {
        std::lock_guard lock(mutex_);
        if (description_status_ != 200) return {description_status_, "<html>not found</html>"};
        return {200, description_override_.value_or(description())};
    }
    std::function<PlayerReply(const PlayerRequest&)> scripted;
    {
        std::lock_guard lock(mutex_);
        if (auto it = script_.find(request.action); it != script_.end()) scripted = it->second;
    }
    if (scripted) return scripted(request);
    return built_in(request);
}

PlayerReply FakePlayer::built_in(const PlayerRequest& r) {
    const std::string& a = r.action;
    if (a == "Browse") return browse(r);
    std::lock_guard lock(mutex_);
    PlayerState& s = state_;
    if (a == "GetVolume")
        return ok(kRendering, a, "<CurrentVolume>" + std::to_string(s.volume) + "</CurrentVolume>");
    if (a == "SetVolume") {
        s.volume = std::atoi(r.arg("DesiredVolume").c_str());
        return ok(kRendering, a);
    }
    if (a == "GetMute")
        return ok(kRendering, a,
                  std::string("<CurrentMute>") + (s.muted ? "1" : "0") + "</CurrentMute>");
    if (a == "SetMute") {
        s.muted = r.arg("DesiredMute") == "1";
        return ok(kRendering, a);
    }
    if (a == "Play")
        s.transport = "PLAYING";
    else if (a == "Pause")
        s.transport = "PAUSED_PLAYBACK";
    else if (a == "Stop")
        s.transport = "STOPPED";
    else if (a == "Seek")
        s.last_seek = r.arg("Unit") + " " + r.arg("Target");
    else if (a == "SetPlayMode")
        s.play_mode = r.arg("NewPlayMode");
    else if (a == "SetCrossfadeMode")
        s.crossfade = r.arg("CrossfadeMode") == "1";
    else if (a == "RemoveAllTracksFromQueue")
        s.queue.clear();
    else if (a == "SetAVTransportURI") {
        s.current_uri = r.arg("CurrentURI");
        s.current_metadata = r.arg("CurrentURIMetaData");
    } else if (a == "BecomeCoordinatorOfStandaloneGroup") {
        if (s.current_uri.starts_with("x-rincon:")) s.current_uri.clear();
    } else if (a == "AddURIToQueue") {
        if (refuse_queued_streams_ && is_stream_uri(r.arg("EnqueuedURI")))
            return {500, soap_fault(800)};
        s.queue.push_back({r.arg("EnqueuedURI"), r.arg("EnqueuedURIMetaData")});
        const std::string n = std::to_string(s.queue.size());
        return ok(kAvTransport, a,
                  "<FirstTrackNumberEnqueued>" + n +
                      "</FirstTrackNumberEnqueued>"
                      "<NumTracksAdded>1</NumTracksAdded><NewQueueLength>" +
                      n + "</NewQueueLength>");
    } else if (a == "GetTransportInfo") {
        return ok(kAvTransport, a,
                  "<CurrentTransportState>" + s.transport +
                      "</CurrentTransportState>"
                      "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</"
                      "CurrentSpeed>");
    } else if (a == "GetPositionInfo") {
        const QueueEntry track =
            s.queue.empty() ? QueueEntry{s.current_uri, s.current_metadata} : s.queue.front();
        return ok(kAvTransport, a,
                  "<Track>" + std::string(s.queue.empty() ? "0" : "1") +
                      "</Track>"
                      "<TrackDuration>0:00:00</TrackDuration><TrackMetaData>" +
                      escape(track.metadata) + "</TrackMetaData><TrackURI>" + escape(track.uri) +
                      "</TrackURI><RelTime>0:00:00</RelTime><AbsTime>NOT_IMPLEMENTED</AbsTime>"
                      "<RelCount>2147483647</RelCount><AbsCount>2147483647</AbsCount>");
    } else if (a == "GetMediaInfo") {
        return ok(kAvTransport, a,
                  "<NrTracks>" + std::to_string(s.queue.size()) +
                      "</NrTracks>"
                      "<MediaDuration>NOT_IMPLEMENTED</MediaDuration><CurrentURI>" +
                      escape(s.current_uri) + "</CurrentURI><CurrentURIMetaData>" +
                      escape(s.current_metadata) +
                      "</CurrentURIMetaData><NextURI></NextURI><NextURIMetaData></NextURIMetaData>"
                      "<PlayMedium>NETWORK</PlayMedium><RecordMedium>NOT_IMPLEMENTED</RecordMedium>"
                      "<WriteStatus>NOT_IMPLEMENTED</WriteStatus>");
    } else if (a == "GetZoneGroupState") {
        const std::string uid_text =
            options_.udn.starts_with("uuid:") ? options_.udn.substr(5) : options_.udn;
        const std::string state =
            "<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator=\"" + uid_text + "\" ID=\"" +
            uid_text + ":1\"><ZoneGroupMember UUID=\"" + uid_text + "\" Location=\"http://" + ip_ +
            ":1400/xml/device_description.xml\" ZoneName=\"" + escape(options_.room_name) +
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
        return ok(r.service, a, "<ZoneGroupState>" + escape(state) + "</ZoneGroupState>");
    } else if (a != "Next" && a != "Previous") {
        return {500, soap_fault(401)};
    }
    return ok(r.service, a);
}

PlayerReply FakePlayer::browse(const PlayerRequest& r) {
    std::lock_guard lock(mutex_);
    const auto it = containers_.find(r.arg("ObjectID"));
    if (it == containers_.end()) return {500, soap_fault(701)};
    const Container& c = it->second;
    const std::size_t start = std::strtoul(r.arg("StartingIndex").c_str(), nullptr, 10);
    const std::size_t wanted = std::strtoul(r.arg("RequestedCount").c_str(), nullptr, 10);
    std::string didl(kDidlHeader);
    std::size_t returned = 0;
    for (std::size_t i = start; i < c.entries.size() && returned < wanted; ++i, ++returned)
        didl += c.entries[i];
    didl += "</DIDL-Lite>";
    std::string inner = "<Result>" + escape(didl) + "</Result><NumberReturned>" +
                        std::to_string(returned) + "</NumberReturned>";
    if (c.send_total)
        inner += "<TotalMatches>" +
                 std::to_string(c.total.value_or(static_cast<int>(c.entries.size()))) +
                 "</TotalMatches>";
    inner += "<UpdateID>1</UpdateID>";
    return ok(r.service, r.action, inner);
}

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
