// Zone discovery: the topology reader, SSDP answers, and the whole flow against
// fake players on loopback (search target injected) and, as root, inside a
// network namespace of the test's own with a real multicast search.
#include "tavori_sonos/discovery.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tavori_testing/fake_player.hpp"
#include "tavori_testing/log_capture.hpp"

namespace tavori_sonos::discovery {

// Found by argument-dependent lookup, so gtest prints a Zone in failure messages as its four
// fields in braces, in declaration order: name, ip, uuid, coordinator.
void PrintTo(const Zone& zone, std::ostream* os) {
    *os << "{" << zone.name << ", " << zone.ip << ", " << zone.uuid << ", " << zone.coordinator
        << "}";
}

namespace {

using tavori_testing::FakePlayer;
using tavori_testing::LogCapture;
using tavori_testing::PlayerReply;
using tavori_testing::PlayerRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Logger name that the log checks filter on through LogCapture::of and LogCapture::has, so lines
// from other targets do not disturb the expected lists.
constexpr std::string_view kTarget = "tavori_sonos::discovery";

// Reads the named file whole from the directory given by the TAVORI_SONOS_FIXTURES macro, so tests
// depend on that macro being defined at build time.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TAVORI_SONOS_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ZoneGroupState document in the players' modern shape, around the given groups.
std::string zone_group_state(std::string_view groups) {
    // The VanishedDevices element is left empty, so only the groups passed in can yield zones.
    return "<ZoneGroupState><ZoneGroups>" + std::string(groups) +
           "</ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>";
}

// extra is spliced in raw as further attributes, for example Invisible="1"; the other attributes
// are fixed filler, so tables only spell out what varies.
std::string member(std::string_view uuid, std::string_view location, std::string_view name,
                   std::string_view extra = "") {
    return "<ZoneGroupMember UUID=\"" + std::string(uuid) + "\" Location=\"" +
           std::string(location) + "\" ZoneName=\"" + std::string(name) +
           "\" Icon=\"\" Configuration=\"1\" SoftwareVersion=\"80.1-55014\" SWGen=\"2\" " +
           std::string(extra) + " BootSeq=\"12\" MoreInfo=\"\"/>";
}

std::string location(std::string_view ip) {
    return "http://" + std::string(ip) + ":1400/xml/device_description.xml";
}

// Expected reading of the household fixture: sorted by lower-cased name, so "bureau" comes before
// "Cuisine". Cuisine's coordinator is Salon's UUID, so it belongs to Salon's group.
const std::vector<Zone> kHousehold = {
    {"bureau", "192.168.1.51", "RINCON_000E58A0EEEE01400", "RINCON_000E58A0EEEE01400"},
    {"Cuisine", "192.168.1.22", "RINCON_B8E937586CEC01400", "RINCON_5CAAFD0371D801400"},
    {"Salon", "192.168.1.21", "RINCON_5CAAFD0371D801400", "RINCON_5CAAFD0371D801400"},
    {"Séjour", "192.168.1.30", "RINCON_B8E93759B3D601400", "RINCON_B8E93759B3D601400"},
    {"Éveil", "192.168.1.50", "RINCON_000E58A0DDDD01400", "RINCON_000E58A0DDDD01400"},
};

// ---------------------------------------------------------------- topology

struct MembersCase {
    // Becomes the test instance name and the printed form of the case.
    std::string label;
    // Raw ZoneGroupState text given to parse_zone_members.
    std::string xml;
    // Exact expected result, so order and duplicates are checked as well as content.
    std::vector<Zone> zones;
};

// Prints only the label, so a failure names the row instead of dumping the whole XML.
std::ostream& operator<<(std::ostream& os, const MembersCase& c) {
    return os << c.label;
}

std::vector<MembersCase> members_cases() {
    // Opening tag only, so each row appends its members and the closing tag itself; its
    // Coordinator becomes every member's coordinator.
    const std::string group_a = "<ZoneGroup Coordinator=\"RINCON_A\" ID=\"RINCON_A:1\">";
    // Members are expected to be dropped for these reasons: https, upper-case or other schemes, an
    // empty or missing name, no host, Invisible="1", non-IPv4 hosts, or being outside any
    // ZoneGroup. Invisible="0" or "true" keeps a member, and a missing UUID yields an empty uuid.
    // A document type declaration or a malformed document yields nothing at all.
    return {
        // Several groups: a home theatre with invisible satellites and an invisible
        // sub, an invisible bridge, a group without Coordinator, accented names.
        {"household", fixture("discovery_household_zgs.xml"), kHousehold},
        // Two members behind one address (as a bonded pair reports itself).
        {"same_address_side_by_side",
         zone_group_state(group_a + member("RINCON_A", location("192.168.4.2"), "Zone A") +
                          member("RINCON_B", location("192.168.4.2"), "Zone A") + "</ZoneGroup>"),
         {{"Zone A", "192.168.4.2", "RINCON_A", "RINCON_A"}}},
        {"same_address_apart",
         zone_group_state(group_a + member("RINCON_A", location("10.0.0.7"), "Office") +
                          member("RINCON_B", location("10.0.0.8"), "Bedroom") +
                          member("RINCON_C", location("10.0.0.7"), "Attic") + "</ZoneGroup>"),
         {{"Attic", "10.0.0.7", "RINCON_C", "RINCON_A"},
          {"Bedroom", "10.0.0.8", "RINCON_B", "RINCON_A"},
          {"Office", "10.0.0.7", "RINCON_A", "RINCON_A"}}},
        // Lower-case forms compared, Unicode ones included; equal forms keep
        // document order (étage before Étage although É sorts before é).
        {"sorted_by_lower_case_name_stably",
         zone_group_state(group_a + member("RINCON_A", location("10.0.0.1"), "Bedroom") +
                          member("RINCON_B", location("10.0.0.2"), "attic") +
                          member("RINCON_C", location("10.0.0.3"), "Kitchen") +
                          member("RINCON_D", location("10.0.0.4"), "étage") +
                          member("RINCON_E", location("10.0.0.5"), "Étage") +
                          member("RINCON_F", location("10.0.0.6"), "Kitchen 2") + "</ZoneGroup>"),
         {{"attic", "10.0.0.2", "RINCON_B", "RINCON_A"},
          {"Bedroom", "10.0.0.1", "RINCON_A", "RINCON_A"},
          {"Kitchen", "10.0.0.3", "RINCON_C", "RINCON_A"},
          {"Kitchen 2", "10.0.0.6", "RINCON_F", "RINCON_A"},
          {"étage", "10.0.0.4", "RINCON_D", "RINCON_A"},
          {"Étage", "10.0.0.5", "RINCON_E", "RINCON_A"}}},
        {"members_left_out",
         zone_group_state(
             group_a +
             member("RINCON_1", "https://10.0.1.1:1443/xml/device_description.xml", "Tls") +
             "<ZoneGroupMember UUID=\"RINCON_2\" Location=\"" + location("10.0.1.2") + "\"/>" +
             member("RINCON_3", location("10.0.1.3"), "") + member("RINCON_4", "http://", "Bare") +
             member("RINCON_5", "http://:1400/x", "NoHost") +
             member("RINCON_6", "HTTP://10.0.1.6:1400/", "Upper") +
             member("RINCON_7", location("10.0.1.7"), "Hidden", "Invisible=\"1\"") +
             member("RINCON_8", "ftp://10.0.1.8/", "Ftp") +
             // Hosts that are not dotted-quad IPv4 addresses.
             member("RINCON_10", "http://sonos.example:1400/x", "Name") +
             member("RINCON_11", "http://10.0.1.11#:1400/x", "Hash") +
             member("RINCON_12", "http://[::1]:1400/x", "Ipv6") +
             member("RINCON_13", "http://10.0.1.256:1400/x", "Octet") + "</ZoneGroup>" +
             // Outside any ZoneGroup.
             member("RINCON_9", location("10.0.1.9"), "Stray")),
         {}},
        {"members_kept",
         zone_group_state(
             group_a + member("RINCON_1", location("10.0.2.1"), "Shown", "Invisible=\"0\"") +
             member("RINCON_2", location("10.0.2.2"), "True", "Invisible=\"true\"") +
             member("RINCON_3", "http://10.0.2.3/xml/device_description.xml", "No port") +
             member("RINCON_4", "http://10.0.2.4", "No path") + "<ZoneGroupMember Location=\"" +
             location("10.0.2.5") + "\" ZoneName=\"No UUID\"/></ZoneGroup>"),
         {{"No path", "10.0.2.4", "RINCON_4", "RINCON_A"},
          {"No port", "10.0.2.3", "RINCON_3", "RINCON_A"},
          {"No UUID", "10.0.2.5", "", "RINCON_A"},
          {"Shown", "10.0.2.1", "RINCON_1", "RINCON_A"},
          {"True", "10.0.2.2", "RINCON_2", "RINCON_A"}}},
        {"group_without_coordinator",
         zone_group_state("<ZoneGroup ID=\"RINCON_A:1\">" +
                          member("RINCON_A", location("10.0.3.1"), "Den") +
                          "<ZoneGroupMember Location=\"" + location("10.0.3.2") +
                          "\" ZoneName=\"Hall\"/></ZoneGroup>"),
         {{"Den", "10.0.3.1", "RINCON_A", "RINCON_A"}, {"Hall", "10.0.3.2", "", ""}}},
        // Players never nest groups; a member of nested groups is taken once.
        {"nested_groups",
         zone_group_state(group_a + "<ZoneGroup Coordinator=\"RINCON_X\" ID=\"RINCON_X:2\">" +
                          member("RINCON_B", location("10.0.6.2"), "Inner") + "</ZoneGroup>" +
                          member("RINCON_C", location("10.0.6.3"), "Outer") + "</ZoneGroup>"),
         {{"Inner", "10.0.6.2", "RINCON_B", "RINCON_A"},
          {"Outer", "10.0.6.3", "RINCON_C", "RINCON_A"}}},
        {"empty_text", "", {}},
        {"not_xml", "ZoneGroupState unavailable", {}},
        {"document_type_declaration",
         "<!DOCTYPE z [<!ENTITY n \"Den\">]>" +
             zone_group_state(group_a + member("RINCON_A", location("10.0.4.1"), "&n;") +
                              "</ZoneGroup>"),
         {}},
        // A group's end tag missing: the whole document is refused.
        {"malformed",
         zone_group_state(group_a + member("RINCON_A", location("10.0.5.1"), "Den")),
         {}},
    };
}

// Parameterised fixture; each MembersCase row runs as its own test.
class ParseZoneMembers : public ::testing::TestWithParam<MembersCase> {};

// Whole-vector equality, so a wrong order or an extra neighbour fails as much as a missing zone.
TEST_P(ParseZoneMembers, GivesTheVisibleZonesSortedWithoutNeighbouringDuplicates) {
    EXPECT_EQ(parse_zone_members(GetParam().xml), GetParam().zones);
}

// Uses each row's label as the test name suffix, so labels must stay letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, ParseZoneMembers, ::testing::ValuesIn(members_cases()),
                         [](const auto& row) { return row.param.label; });

TEST(Zone, WritesItsFourKeysInOrder) {
    const nlohmann::ordered_json json =
        std::vector<Zone>{{"Séjour", "192.168.1.30", "RINCON_B", "RINCON_A"}};
    EXPECT_EQ(
        json.dump(),
        R"([{"name":"Séjour","ip":"192.168.1.30","uuid":"RINCON_B","coordinator":"RINCON_A"}])");
}

// The player answers with the fixture XML-escaped inside an outer ZoneGroupState element, so
// zones_from must unescape before parsing to match kHousehold.
TEST(ZonesFrom, AsksTheTopologyServiceAndReadsTheEscapedState) {
    FakePlayer player;
    // Newer players wrap the state in a second ZoneGroupState element.
    player.reply("GetZoneGroupState",
                 "<ZoneGroupState>" + FakePlayer::escape(fixture("discovery_household_zgs.xml")) +
                     "</ZoneGroupState>");
    // Passing only the address means zones_from builds the request URL itself.
    EXPECT_EQ(zones_from(player.ip()), kHousehold);
    // Stops the test before requests()[0] is read when nothing arrived.
    ASSERT_EQ(player.requests().size(), 1u);
    const PlayerRequest request = player.requests()[0];
    EXPECT_EQ(request.path, "/ZoneGroupTopology/Control");
    EXPECT_EQ(request.service, "urn:schemas-upnp-org:service:ZoneGroupTopology:1");
    EXPECT_EQ(request.action, "GetZoneGroupState");
    // The action element must carry the u prefix bound to the topology service namespace, and it
    // has no arguments.
    EXPECT_NE(request.body.find("<u:GetZoneGroupState "
                                "xmlns:u=\"urn:schemas-upnp-org:service:ZoneGroupTopology:1\">"
                                "</u:GetZoneGroupState>"),
              std::string::npos);
}

// Three ways to get no topology: no address, a fault reply, and a reply lacking a ZoneGroupState
// element. Each is expected to give an empty list rather than an error.
TEST(ZonesFrom, GivesNothingWithoutAnUsableAnswer) {
    FakePlayer faulting;
    faulting.fault("GetZoneGroupState");
    FakePlayer without_state;
    without_state.reply("GetZoneGroupState", "<ZoneGroupName>x</ZoneGroupName>");
    EXPECT_THAT(zones_from(""), IsEmpty());
    EXPECT_THAT(zones_from(faulting.ip()), IsEmpty());
    EXPECT_THAT(zones_from(without_state.ip()), IsEmpty());
    // The stateless answer is asked for once, so an unusable reply is not retried.
    EXPECT_EQ(without_state.count("GetZoneGroupState"), 1u);
}

// ---------------------------------------------------------------- SSDP pieces

// A search answer as Sonos players send it (CR LF line ends).
std::string sonos_answer(std::string_view location_line) {
    // Location line goes third, between EXT and SERVER; every line ends in CR LF, and a blank line
    // closes the header block.
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age = 1800\r\n"
           "EXT:\r\n" +
           std::string(location_line) +
           "\r\n"
           "SERVER: Linux UPnP/1.0 Sonos/80.1-55014 (ZPS18)\r\n"
           "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
           "USN: uuid:RINCON_B8E93759B3D601400::urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
           "X-RINCON-HOUSEHOLD: Sonos_P9Ufbz0f2mKYnHAVXZdaVyKLm5\r\n"
           "X-RINCON-BOOTSEQ: 12\r\n"
           "\r\n";
}

// One row of the LOCATION header table.
struct LocationCase {
    // Instance name of the row.
    std::string label;
    // Whole SSDP datagram given to ssdp::location_host.
    std::string datagram;
    // Expected host text, or nullopt when no line qualifies.
    std::optional<std::string> host;
};

// Prints the label so failures name the row.
std::ostream& operator<<(std::ostream& os, const LocationCase& c) {
    return os << c.label;
}

// Parameterised fixture for the LocationHost table.
class LocationHost : public ::testing::TestWithParam<LocationCase> {};

// Exact optional comparison, so returning an empty string where nullopt is expected fails.
TEST_P(LocationHost, TakesTheHostOfTheFirstUsableLocationLine) {
    EXPECT_EQ(ssdp::location_host(GetParam().datagram), GetParam().host);
}

// Rules the rows pin down. The header name matches in any case, with blanks around the colon.
// Lines may end in LF or CR LF, and only lower-case http and https count. The host must be four
// dotted octets of at most 255. Lines that do not qualify are skipped, so name_then_address still
// yields 10.0.0.16.
INSTANTIATE_TEST_SUITE_P(
    Table, LocationHost,
    ::testing::Values(
        LocationCase{"sonos_answer",
                     sonos_answer("LOCATION: http://10.0.0.5:1400/xml/device_description.xml"),
                     "10.0.0.5"},
        // Line feeds alone, as some devices send them.
        LocationCase{"line_feeds_only",
                     "HTTP/1.1 200 OK\nEXT:\nLOCATION: "
                     "http://192.168.11.42:9500/db111907/setup.xml\nST: urn:Belkin:device:**\n\n",
                     "192.168.11.42"},
        LocationCase{"name_in_any_case_and_blanks",
                     "HTTP/1.1 200 OK\r\n  location :\thttp://10.0.0.6:1400/x  \r\n", "10.0.0.6"},
        LocationCase{"no_blank_after_colon", "Location:http://10.0.0.7/xml", "10.0.0.7"},
        LocationCase{"https", "LOCATION: https://10.0.0.8:1443/xml/device_description.xml",
                     "10.0.0.8"},
        LocationCase{"no_path_no_port", "LOCATION: http://10.0.0.9", "10.0.0.9"},
        LocationCase{"first_usable_line_wins",
                     "LOCATION: http://:1400/x\r\nLOCATION: https://\r\nLOCATION: "
                     "http://10.0.0.10:1400/\r\nLOCATION: http://10.0.0.11:1400/\r\n",
                     "10.0.0.10"},
        LocationCase{"bare_schemes", "LOCATION: http://\r\nLOCATION: https://\r\n", std::nullopt},
        LocationCase{"upper_case_scheme", "LOCATION: HTTP://10.0.0.12:1400/", std::nullopt},
        LocationCase{"other_scheme", "LOCATION: ftp://10.0.0.13/", std::nullopt},
        LocationCase{"other_header", "X-LOCATION: http://10.0.0.14:1400/\r\n", std::nullopt},
        LocationCase{"no_location", sonos_answer("AL: <x>"), std::nullopt},
        LocationCase{"invalid_utf8_elsewhere",
                     "SERVER: \xff\xfe\r\nLOCATION: http://10.0.0.15:1400/\r\n", "10.0.0.15"},
        LocationCase{"empty", "", std::nullopt},
        // Only dotted-quad IPv4 hosts are taken; the first line that has one wins.
        LocationCase{"dns_name", "LOCATION: http://sonos.example:1400/x", std::nullopt},
        LocationCase{"hash_before_port", "LOCATION: http://10.0.0.5#:1400/x", std::nullopt},
        LocationCase{"hash_instead_of_port", "LOCATION: http://10.0.0.5#/x", std::nullopt},
        LocationCase{"ipv6_literal", "LOCATION: http://[fe80::1]:1400/x", std::nullopt},
        LocationCase{"three_parts", "LOCATION: http://10.0.5/x", std::nullopt},
        LocationCase{"octet_too_big", "LOCATION: http://10.0.0.256:1400/x", std::nullopt},
        LocationCase{"name_then_address",
                     "LOCATION: http://evil.example/\r\nLOCATION: http://10.0.0.16:1400/\r\n",
                     "10.0.0.16"}),
    [](const auto& row) { return row.param.label; });

TEST(SearchAddresses, KeepsIpv4OutsideLoopbackElseSearchesFromAnyAddress) {
    EXPECT_THAT(ssdp::search_addresses({"192.168.1.20", "127.0.0.1", "::1",
                                        "fe80::1c2a:3ff:fe4b:5d6e", "10.0.0.5", "127.9.8.7"}),
                ElementsAre("192.168.1.20", "10.0.0.5"));
    EXPECT_THAT(ssdp::search_addresses({"127.0.0.1", "::1"}), ElementsAre("0.0.0.0"));
    EXPECT_THAT(ssdp::search_addresses({}), ElementsAre("0.0.0.0"));
}

// The budget is split evenly across addresses with a floor of 800 ms. For example, 3000 over 4
// gives 750, which is raised to 800, and a 100 ms budget for one address also becomes 800.
TEST(ListenMs, SharesTheBudgetWithAFloorOf800) {
    // Address count paired with the expected listening time per address.
    const std::pair<std::size_t, std::uint32_t> shares[] = {
        {1, 3000}, {2, 1500}, {3, 1000}, {4, 800}, {5, 800}};
    // Appends the count to any failure message, so the failing row is visible.
    for (const auto& [count, ms] : shares) EXPECT_EQ(ssdp::listen_ms(3000, count), ms) << count;
    // The floor applies even when the whole budget is below it.
    EXPECT_EQ(ssdp::listen_ms(100, 1), 800u);
}

// ---------------------------------------------------------------- the flow

// The SSDP group and the search for Sonos zone players, as they go on the wire.
constexpr const char* kGroup = "239.255.255.250";
// Exact bytes expected on the wire; the flow test compares the received datagram against it byte
// for byte.
constexpr std::string_view kZonePlayerSearch =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
    "MX: 1\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n\r\n";
// Pins the length so an edit that changes the literal's size fails at compile time.
static_assert(kZonePlayerSearch.size() == 126);

// Stands in for the multicast group: a UDP socket on loopback that records each
// search and answers its sender with the given datagrams.
class SsdpResponder {
  public:
    // Binds a UDP socket to ip and port (port 0 lets the kernel pick) and, when group is given,
    // joins the SSDP group on that interface address. It then reads back the bound port and starts
    // the serving thread. A failed bind or join throws std::runtime_error.
    explicit SsdpResponder(std::vector<std::string> answers, std::string ip = "127.0.0.1",
                           std::uint16_t port = 0, std::optional<std::string> group = std::nullopt,
                           std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : answers_(std::move(answers)), delay_(delay) {
        // SOCK_CLOEXEC closes this socket in any program exec'd from a child.
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        // Set before bind, which is the only point at which it affects the bind.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("responder bind: ") + std::strerror(errno));
        if (group) {
            ip_mreq membership{};
            inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
            inet_pton(AF_INET, group->c_str(), &membership.imr_interface);
            if (setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership))
                throw std::runtime_error(std::string("join: ") + std::strerror(errno));
        }
        // Recovers the port the kernel chose when port was 0; loopback_network sends searches
        // there.
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last so that fd_, port_ and answers_ are set before serve reads them.
        thread_ = std::thread([this] { serve(); });
    }
    // serve sees stop_ within one 20 ms poll timeout. Joining before close means the thread never
    // polls a closed descriptor.
    ~SsdpResponder() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    // Actual bound port, valid after construction.
    std::uint16_t port() const { return port_; }
    // (sender address, datagram) of each search received.
    std::vector<std::pair<std::string, std::string>> searches() const {
        // The serve thread appends concurrently, so the list is copied under the lock.
        std::lock_guard lock(mutex_);
        return searches_;
    }

  private:
    // Polls with a 20 ms timeout so stop_ is rechecked often. Each datagram is recorded with its
    // sender, then every answer is sent back to that sender after the delay.
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout or poll error just loops back to the stop_ check.
            if (poll(&p, 1, 20) <= 0) continue;
            // recvfrom truncates longer datagrams to this size; the search is 126 bytes.
            char buffer[2048];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) continue;
            // Zero-filled and sized for the longest dotted-quad text.
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            {
                std::lock_guard lock(mutex_);
                // Recorded before the delay, so searches() shows a search even while its answers
                // are still held back.
                searches_.emplace_back(text, std::string(buffer, static_cast<std::size_t>(n)));
            }
            // A non-zero delay keeps discover waiting in its receive; the signal test relies on
            // this.
            std::this_thread::sleep_for(delay_);
            // Answers go out in the given order, duplicates included, so tests can send them out
            // of order or repeated.
            for (const std::string& answer : answers_)
                sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       size);
        }
    }

    // Datagrams sent back for every search received.
    std::vector<std::string> answers_;
    // Pause between receiving a search and answering it.
    std::chrono::milliseconds delay_;
    // Closed by the destructor after the thread has joined.
    int fd_ = -1;
    // Host-order port read back after bind.
    std::uint16_t port_ = 0;
    // Written by the destructor's thread and read by serve, hence atomic.
    std::atomic<bool> stop_{false};
    // Mutable so the const searches() can lock it.
    mutable std::mutex mutex_;
    // Every search received, in arrival order, as sender text and payload.
    std::vector<std::pair<std::string, std::string>> searches_;
    // Runs serve; joined in the destructor.
    std::thread thread_;
};

// A host whose only IPv4 address is loopback: one search from 0.0.0.0, sent to
// the responder instead of the multicast group.
Network loopback_network(const SsdpResponder& responder, bool* listed = nullptr) {
    Network network;
    network.local_addresses = [listed]() -> std::expected<std::vector<std::string>, std::string> {
        if (listed) *listed = true;
        return std::vector<std::string>{"127.0.0.1", "::1"};
    };
    network.target_host = "127.0.0.1";
    network.target_port = responder.port();
    return network;
}

// SSDP answer whose LOCATION points at the player's port-1400 description URL.
std::string answer_for(const FakePlayer& player) {
    return sonos_answer("LOCATION: " + location(player.ip()));
}

// Fake players ordered by their address text.
std::vector<std::unique_ptr<FakePlayer>> players_in_text_order(std::size_t n) {
    std::vector<std::unique_ptr<FakePlayer>> players;
    for (std::size_t i = 0; i < n; ++i) players.push_back(std::make_unique<FakePlayer>());
    // Default less-than comparison over each player's ip() text.
    std::ranges::sort(players, {}, [](const auto& p) { return p->ip(); });
    return players;
}

// A seed whose topology answers ends discovery at once. The interface list is never read, no
// search is sent, and nothing is logged under kTarget.
TEST(Discover, SeedThatAnswersSendsNoSearch) {
    FakePlayer seed;
    SsdpResponder responder({answer_for(seed)});
    bool listed = false;
    const LogCapture log;
    const auto zones = discover(seed.ip(), 3000, loopback_network(responder, &listed));
    // The fake player's default topology is expected to yield one zone, Kitchen, whose uuid and
    // coordinator are both its own uid.
    EXPECT_THAT(zones, ElementsAre(Zone{"Kitchen", seed.ip(), seed.uid(), seed.uid()}));
    EXPECT_FALSE(listed);
    EXPECT_THAT(responder.searches(), IsEmpty());
    EXPECT_THAT(log.of(kTarget), IsEmpty());
}

// The seed fails, so a search runs. Answers arrive out of order and one twice, but topologies are
// tried in address text order. players[0] fails, players[1] gives the household, and players[2] is
// never contacted.
TEST(Discover, SearchesWhenTheSeedFailsAndTheFirstTopologyInTextOrderWins) {
    FakePlayer seed;
    seed.fault("GetZoneGroupState");
    auto players = players_in_text_order(3);
    players[0]->fault("GetZoneGroupState");
    players[1]->reply("GetZoneGroupState",
                      "<ZoneGroupState>" +
                          FakePlayer::escape(fixture("discovery_household_zgs.xml")) +
                          "</ZoneGroupState>");
    // Out of order, one twice.
    SsdpResponder responder({answer_for(*players[2]), answer_for(*players[0]),
                             answer_for(*players[1]), answer_for(*players[0])});
    const LogCapture log;

    // A budget of 0 still yields answers; listen_ms applies its floor to small budgets.
    EXPECT_EQ(discover(seed.ip(), 0, loopback_network(responder)), kHousehold);

    // The failing seed is tried once before the search.
    EXPECT_EQ(seed.count("GetZoneGroupState"), 1u);
    EXPECT_EQ(players[0]->count("GetZoneGroupState"), 1u);
    EXPECT_EQ(players[1]->count("GetZoneGroupState"), 1u);
    // Not even a description fetch reaches players[2] once a topology has been found.
    EXPECT_THAT(players[2]->requests(), IsEmpty());
    ASSERT_EQ(responder.searches().size(), 1u);
    // The search must match the wire form byte for byte.
    EXPECT_EQ(responder.searches()[0].second, kZonePlayerSearch);
    std::vector<std::string> lines;
    for (const auto& line : log.of(kTarget)) lines.push_back(line.message);
    // The answer count is 3 although four datagrams came in, so repeated addresses are counted
    // once. Then one line per zone follows, in sorted order.
    EXPECT_THAT(lines, ElementsAre("SSDP: 3 ZonePlayer address(es) answered",
                                   "zone 'bureau' @ 192.168.1.51", "zone 'Cuisine' @ 192.168.1.22",
                                   "zone 'Salon' @ 192.168.1.21", "zone 'Séjour' @ 192.168.1.30",
                                   "zone 'Éveil' @ 192.168.1.50"));
}

// A device description in the players' shape, trimmed to what is read.
std::string description(std::string_view room) {
    // Only roomName varies; the UDN and other elements are fixed.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
           "<minor>0</minor></specVersion><device>"
           "<deviceType>urn:schemas-upnp-org:device:ZonePlayer:1</deviceType>"
           "<manufacturer>Sonos, Inc.</manufacturer><modelName>Sonos One</modelName>"
           "<UDN>uuid:RINCON_000E58A0123401400</UDN><roomName>" +
           std::string(room) + "</roomName><displayName>One</displayName></device></root>\n";
}

// Every topology request fails, so names come from device descriptions. Hosts are asked in text
// order, not the reversed arrival order. The description that returns 404 contributes nothing, and
// two Kitchens merge into the first in text order, with empty uuid and coordinator.
TEST(Discover, FallsBackToRoomNamesInTextOrderMergingEqualNames) {
    auto players = players_in_text_order(4);
    // Handlers may run on the players' own threads, so appends to asked are locked.
    std::mutex mutex;
    std::vector<std::string> asked;
    for (const auto& player : players) {
        // The address is captured by value so each handler records its own player.
        player->on("GetZoneGroupState", [&, ip = player->ip()](const PlayerRequest&) {
            std::lock_guard lock(mutex);
            asked.push_back(ip);
            // HTTP 500 with a fault body of code 401, so the topology is unusable.
            return PlayerReply{500, tavori_testing::soap_fault(401)};
        });
    }
    players[0]->set_description(description("Kitchen"));
    players[1]->set_description(description("attic"));
    players[2]->set_description(description("Kitchen"));
    players[3]->set_description_status(404);
    std::vector<std::string> answers;
    // Answers are sent in reverse text order, showing that the order comes from address text and
    // not from arrival.
    for (auto it = players.rbegin(); it != players.rend(); ++it)
        answers.push_back(answer_for(**it));
    SsdpResponder responder(answers);

    // With no seed, discovery goes straight to the search.
    EXPECT_THAT(discover(std::nullopt, 0, loopback_network(responder)),
                ElementsAre(Zone{"attic", players[1]->ip(), "", ""},
                            Zone{"Kitchen", players[0]->ip(), "", ""}));
    EXPECT_THAT(
        asked, ElementsAre(players[0]->ip(), players[1]->ip(), players[2]->ip(), players[3]->ip()));
    // Every description is fetched once, the 404 one included, and none is retried.
    for (const auto& player : players) EXPECT_EQ(player->description_fetches(), 1u);
}

// Three hundred distinct answering hosts; the expected log reports only 128 kept.
TEST(Discover, KeepsAtMostTheBoundOfAnsweringHostsPerSearch) {
    // Distinct loopback hosts that no player listens on: each kept host costs one
    // refused topology request and one refused description fetch.
    std::vector<std::string> answers;
    for (int i = 0; i < 300; ++i)
        answers.push_back(sonos_answer("LOCATION: " + location("127.0." + std::to_string(200 + i / 250) +
                                                               "." + std::to_string(1 + i % 250))));
    SsdpResponder responder(answers);
    const LogCapture log;
    EXPECT_THAT(discover(std::nullopt, 0, loopback_network(responder)), IsEmpty());
    const auto lines = log.of(kTarget);
    ASSERT_FALSE(lines.empty());
    // The first line under kTarget carries the kept count.
    EXPECT_EQ(lines.front().message, "SSDP: 128 ZonePlayer address(es) answered");
}

// An empty handler, so SIGUSR1 interrupts blocking calls without ending the process.
extern "C" void ignore_signal(int) {}

// SIGUSR1 hits the discovering thread every 30 ms while answers are held back 400 ms. The zone
// must still be found, so interrupted receives must resume until the listening time is up.
TEST(Discover, ASignalDuringTheSearchDoesNotEndTheListeningEarly) {
    // A handler without SA_RESTART makes a blocked receive fail with EINTR.
    struct sigaction action {};
    // sa_flags stays zero, so there is no SA_RESTART.
    action.sa_handler = ignore_signal;
    struct sigaction previous {};
    // The previous action is saved so it can be restored once the test is done.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    FakePlayer player;
    SsdpResponder responder({answer_for(player)}, "127.0.0.1", 0, std::nullopt,
                            std::chrono::milliseconds(400));
    // discover runs on this thread, so the signals target the thread doing the receiving.
    const pthread_t searcher = pthread_self();
    std::atomic<bool> searching{true};
    std::thread interrupter([&] {
        while (searching) {
            pthread_kill(searcher, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    const auto zones = discover(std::nullopt, 0, loopback_network(responder));
    // Cleared before the join so the interrupter loop ends.
    searching = false;
    interrupter.join();
    // Restores the earlier SIGUSR1 action for later tests.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_THAT(zones, ElementsAre(Zone{"Kitchen", player.ip(), player.uid(), player.uid()}));
}

// An enumeration error is logged as a warning with its message. The search then still goes out
// once from the wildcard address and is counted at info level.
TEST(Discover, UnreadableInterfaceListIsLoggedAndSearchesFromAnyAddress) {
    SsdpResponder responder({});
    Network network = loopback_network(responder);
    network.local_addresses = []() -> std::expected<std::vector<std::string>, std::string> {
        return std::unexpected("Operation not permitted");
    };
    const LogCapture log;
    // With an empty seed and a silent responder, the result is empty.
    EXPECT_THAT(discover("", 0, network), IsEmpty());
    EXPECT_EQ(responder.searches().size(), 1u);
    EXPECT_TRUE(log.has(spdlog::level::warn, kTarget,
                        "interface enumeration failed: Operation not permitted"));
    EXPECT_TRUE(log.has(spdlog::level::info, kTarget, "SSDP: 0 ZonePlayer address(es) answered"));
}

// ---------------------------------------------------------------- real multicast

// Runs a program and waits for it; true when it exits with 0.
bool run(std::vector<std::string> argv) {
    // Returns false if fork fails, if the program exits non-zero, or if it ends by a signal.
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        // argv is taken by value, so data() yields mutable char* that live until execvp.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // 127 marks a failed exec; _exit skips the copied parent's exit handlers and buffered
        // output.
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// In a network namespace of its own: two addresses on lo, multicast routed
// over lo, a responder in the group answering with a fake player's location,
// and a discovery with the production defaults. The outcome as JSON.
nlohmann::json search_inside_namespace() {
    // Runs in a forked child. After unshare, the process has its own network namespace whose lo is
    // down and has no addresses. An unshare failure becomes a skip, not an error.
    if (unshare(CLONE_NEWNET) != 0)
        return {{"skip", std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno)}};
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"ip", "link", "set", "lo", "up"},
             {"ip", "addr", "add", "10.77.0.1/24", "dev", "lo"},
             {"ip", "addr", "add", "10.77.0.2/24", "dev", "lo"},
             {"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}}) {
        // The reported error names the ip subcommand that failed.
        if (!run(argv)) return {{"error", "failed (is iproute2 installed?): ip " + argv[1]}};
    }
    try {
        FakePlayer player;
        SsdpResponder responder({answer_for(player)}, "0.0.0.0", 1900, "10.77.0.1");
        const LogCapture log;
        nlohmann::json out;
        // Stored as a pair so the parent can build the expected zone.
        out["player"] = {player.ip(), player.uid()};
        // Default Network, so real interfaces and the real group are used, with a 1600 ms budget.
        for (const Zone& zone : discover(std::nullopt, 1600))
            out["zones"].push_back({zone.name, zone.ip, zone.uuid, zone.coordinator});
        // Starts as an array so no searches dumps as [] rather than null.
        out["sources"] = nlohmann::json::array();
        for (const auto& [from, message] : responder.searches()) {
            out["sources"].push_back(from);
            // Kept only when a search differs from the expected bytes, so its presence alone marks
            // a mismatch.
            if (message != kZonePlayerSearch) out["bad_message"] = message;
        }
        for (const auto& line : log.of(kTarget)) out["log"].push_back(line.message);
        return out;
    } catch (const std::exception& e) {
        // The child can only report through the pipe, so exceptions are turned into JSON.
        return {{"error", e.what()}};
    }
}

// Forks so the namespace change stays in the child. The child writes its JSON outcome to a pipe,
// and the parent reads it to end of file and checks it.
TEST(DiscoverMulticast, SearchesTheGroupFromEachLocalIpv4AddressInsideANamespace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace; not root";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child keeps only the write end.
        close(pipe_fds[0]);
        const std::string text = search_inside_namespace().dump();
        // Loops over partial writes; a write error ends the loop and leaves the text truncated.
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(pipe_fds[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // _exit avoids running gtest's teardown and exit handlers in the child.
        _exit(0);
    }
    // Closing the parent's write end lets read return 0 once the child exits.
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    // Reaps the child.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // allow_exceptions is false, so bad text yields a discarded value instead of throwing.
    const auto out = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << "child said: " << text;
    // A namespace that could not be made is a skip, not a failure.
    if (out.contains("skip")) GTEST_SKIP() << out["skip"].get<std::string>();
    ASSERT_FALSE(out.contains("error")) << out["error"];

    // 127.0.0.1 and ::1 are on lo too, and are not searched from.
    EXPECT_THAT(out["sources"], UnorderedElementsAre("10.77.0.1", "10.77.0.2"));
    EXPECT_FALSE(out.contains("bad_message")) << out["bad_message"];
    const std::string ip = out["player"][0];
    const std::string uid = out["player"][1];
    // Zones are compared as JSON arrays in field order: name, ip, uuid, coordinator.
    EXPECT_EQ(out["zones"], nlohmann::json::array({{"Kitchen", ip, uid, uid}}));
    // One answer counted, then one zone line.
    EXPECT_EQ(out["log"], nlohmann::json::array({"SSDP: 1 ZonePlayer address(es) answered",
                                                 "zone 'Kitchen' @ " + ip}));
}

}  // namespace
}  // namespace tavori_sonos::discovery
