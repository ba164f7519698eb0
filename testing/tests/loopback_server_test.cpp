// The loopback server that the fake players run on: a long run of connections
// must not leave a thread behind for each one.
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tavori_testing/loopback_server.hpp"

namespace tavori_testing {
namespace {

// This process's mapped memory in kB, which holds every unjoined thread's stack.
long mapped_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stol(line.substr(7));
    return -1;
}

// The stack each new thread gets, which an unjoined thread keeps mapped.
long default_stack_kb() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return static_cast<long>(size / 1024);
}

// One request and its whole answer, up to the server's close.
std::string fetch(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        (void)::write(fd, request.data(), request.size());
        char buffer[512];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

TEST(LoopbackServer, ConcurrentServerJoinsTheThreadsOfEndedConnections) {
    // Threads may each reserve a 64 MB malloc arena, which would hide the stacks
    // in the figure: one arena for the whole process keeps it about stacks.
    mallopt(M_ARENA_MAX, 1);
    const long stack_kb = default_stack_kb();
    ASSERT_GT(stack_kb, 0);
    ServerOptions options;
    options.concurrent = true;
    LoopbackServer server(LoopbackServer::answer(http_answer(200, "OK", "fine")), options);
    ASSERT_NE(fetch(server.port()).find("fine"), std::string::npos);
    const long before = mapped_kb();

    constexpr int kConnections = 200;
    for (int i = 0; i < kConnections; ++i) ASSERT_NE(fetch(server.port()), "") << i;

    // Every kept thread would hold its stack: 200 of them. A few threads still
    // ending when the last connection closed are fine.
    EXPECT_LT(mapped_kb() - before, kConnections / 8 * stack_kb);
    EXPECT_EQ(server.connections(), kConnections + 1u);
}

}  // namespace
}  // namespace tavori_testing
