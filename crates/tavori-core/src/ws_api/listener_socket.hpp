#pragma once
// A listening TCP socket on a wildcard address, made before its thread starts
// so that a bind failure is answered by `start` itself.
#include <cstdint>
#include <expected>
#include <string>

namespace tavori_core::ws_api {

enum class Family { V4, V6 };

// Owns one socket descriptor; closes it when dropped.
class ListenerSocket {
  public:
    ListenerSocket() = default;
    explicit ListenerSocket(int fd) : fd_(fd) {}
    ListenerSocket(ListenerSocket&& other) noexcept : fd_(other.release()) {}
    ListenerSocket& operator=(ListenerSocket&& other) noexcept;
    ~ListenerSocket();

    int fd() const { return fd_; }
    int release();

  private:
    int fd_ = -1;
};

struct Listener {
    ListenerSocket socket;
    Family family;
};

// 0.0.0.0 or [::] (IPv6 only, so both can hold the same port) on `port`,
// address reuse on, backlog 128, non-blocking; the system's error text otherwise.
std::expected<ListenerSocket, std::string> listen_on(Family family, std::uint16_t port);

}  // namespace tavori_core::ws_api
