// The SSDP search: one message from each local address in turn, then listening
// on that socket for the answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>

#include "internal.hpp"

namespace tavori_sonos::discovery::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDatagramBuffer = 2048;  // longer answers are cut

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::optional<sockaddr_in> ipv4(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
    return address;
}

bool set_receive_timeout(int fd, std::uint32_t ms) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

// Binds the socket to the local address (port of the system's choice) and
// sends the search from it; false when any step fails, and the address is skipped.
bool send_search(int fd, const std::string& local, const sockaddr_in& target) {
    const auto bound = ipv4(local, 0);
    if (fd < 0 || !bound) return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*bound), sizeof *bound) != 0) return false;
    if (!set_receive_timeout(fd, ssdp::kReceiveTimeoutMs)) return false;
    const auto& message = ssdp::kSearchMessage;
    const ssize_t sent = sendto(fd, message.data(), message.size(), 0,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return sent == static_cast<ssize_t>(message.size());
}

// Receives until the listening time has passed (tested before each receive); a
// receive that times out or is interrupted by a signal goes on, any other receive
// error ends the listening. Past kMaxAnsweringHosts new hosts are not kept.
void collect_answers(int fd, std::chrono::milliseconds listening, std::set<std::string>& hosts) {
    std::array<char, kDatagramBuffer> buffer;
    const auto start = Clock::now();
    while (Clock::now() - start < listening) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return;
        }
        const std::string_view datagram(buffer.data(), static_cast<std::size_t>(received));
        auto host = ssdp::location_host(datagram);
        if (host && hosts.size() < ssdp::kMaxAnsweringHosts) hosts.insert(std::move(*host));
    }
}

}  // namespace

std::set<std::string> answering_hosts(const std::vector<std::string>& addresses,
                                      std::uint32_t budget_ms, const Network& network) {
    std::set<std::string> hosts;
    const auto target = ipv4(network.target_host, network.target_port);
    if (!target) return hosts;
    const std::chrono::milliseconds listening(ssdp::listen_ms(budget_ms, addresses.size()));
    for (const std::string& local : addresses) {
        const Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (send_search(socket.fd(), local, *target))
            collect_answers(socket.fd(), listening, hosts);
    }
    return hosts;
}

}  // namespace tavori_sonos::discovery::detail
