#pragma once
// A temporary folder for a test, removed afterwards, and helpers to set the
// environment a test runs in (restored afterwards).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavori_testing/free_port.hpp"
#include "tavori_testing/temp_dir.hpp"

namespace velantrix_tavori_test {

using tavori_testing::TempDir;

// Sets a variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = getenv(name_.c_str())) old_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Polls until `done` holds or `limit` passes (a wait for another process, not a
// measurement); gives the last result.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Sockets bound to 127.0.0.1 on a port the system chose, and ports it just gave
// out and took back (see tavori_testing).
using tavori_testing::bind_loopback;
using tavori_testing::free_loopback_port;
using tavori_testing::LoopbackSocket;

// One datagram to 127.0.0.1 on `port`; false when it was not sent whole.
inline bool send_loopback_datagram(std::uint16_t port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const auto sent =
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
    return sent == static_cast<ssize_t>(text.size());
}

// Holds a loopback port (listening, for a stream socket) so that no server can have it.
class HeldLoopbackPort {
  public:
    explicit HeldLoopbackPort(int type) : socket_(bind_loopback(type)) {
        if (type == SOCK_STREAM) listen(socket_.fd, 1);
    }
    ~HeldLoopbackPort() { close(socket_.fd); }
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;
    std::uint16_t port() const { return socket_.port; }

  private:
    LoopbackSocket socket_;
};

// A fake xdg-open that records its arguments and open descriptors in the file
// "opened" beside it; put its folder first on PATH.
inline void write_fake_opener(const std::filesystem::path& folder) {
    constexpr const char* kFakeOpener = R"(#!/bin/sh
out="$(dirname "$0")/opened"
for fd in /proc/$$/fd/*; do echo "fd ${fd##*/}"; done > "$out.tmp"
printf 'arg %s\n' "$@" >> "$out.tmp"
mv "$out.tmp" "$out"
)";
    write_file(folder / "xdg-open", kFakeOpener);
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
}

}  // namespace velantrix_tavori_test
