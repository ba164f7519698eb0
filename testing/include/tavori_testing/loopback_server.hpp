#pragma once
// A scriptable TCP (optionally TLS) server on a loopback address for tests:
// each accepted connection is handed to a handler that reads the request,
// answers with exact bytes, holds the connection, stalls or streams.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tavori_testing/test_ca.hpp"

namespace tavori_testing {

using namespace std::chrono_literals;

class LoopbackServer;

// One accepted connection, as the handler sees it.
class Connection {
  public:
    // Reads one request: the head up to CR LF CR LF and a Content-Length body.
    // Gives what arrived when the client stops sending for `idle`.
    std::string read_request(std::chrono::milliseconds idle = 2s);
    bool send(std::string_view bytes);
    // Sends `n` filler bytes.
    bool send_filler(std::size_t n);
    // Sends filler until the client goes away or the server stops.
    void stream_forever();
    // Reads what the client sends first (a request, a TLS ClientHello), sends
    // `first`, then one byte every `every`, at most `most` of them, until the
    // client goes away or the server stops.
    void drip(std::string_view first, std::chrono::milliseconds every, std::size_t most);
    // Keeps the connection open until the client closes it or the server stops.
    void hold();
    // Ends the connection without a TLS closing alert.
    void close_abruptly();

    struct Impl;
    explicit Connection(Impl& impl) : impl_(impl) {}

  private:
    Impl& impl_;
};

using Handler = std::function<void(Connection&)>;

struct TlsOptions {
    Identity identity;
    // Highest protocol version offered (e.g. TLS1_1_VERSION); 0 for the default.
    int max_version = 0;
};

struct ServerOptions {
    std::string ip = "127.0.0.1";
    std::uint16_t port = 0;
    std::optional<TlsOptions> tls;
    // Run each connection on its own thread (otherwise one after another).
    bool concurrent = false;
};

class LoopbackServer {
  public:
    explicit LoopbackServer(Handler handler, ServerOptions options = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& ip() const { return options_.ip; }
    // "http://ip:port/path" (or "https://" for a TLS server).
    std::string url(std::string_view path = "/") const;
    // The requests read by handlers so far, byte for byte.
    std::vector<std::string> requests() const;
    std::size_t connections() const { return accepted_.load(); }

    // Ready-made handlers.
    static Handler answer(std::string bytes);
    static Handler answer_and_hold(std::string bytes);
    static Handler close_before_head(std::string partial);
    static Handler stall_after(std::string bytes);
    static Handler stream(std::string head, std::size_t filler_bytes);
    static Handler stream_endless(std::string head);
    static Handler drip(std::string first, std::chrono::milliseconds every, std::size_t most);

    void record(std::string request);
    bool stopping() const { return stop_.load(); }
    int stop_fd() const { return stop_pipe_[0]; }

  private:
    void accept_loop();
    void serve(int fd);
    void start_worker(int fd);
    void join_finished_workers();

    Handler handler_;
    ServerOptions options_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    // Threads of concurrent connections; each one that has served its connection
    // leaves its id in `finished_` and is joined at the next accept, so a long run
    // does not keep a stack for every connection it ever had.
    std::vector<std::thread> workers_;
    std::mutex finished_mutex_;
    std::vector<std::thread::id> finished_;
    void* ssl_ctx_ = nullptr;
    std::thread acceptor_;
};

// "HTTP/1.1 {status} {reason}\r\n" + headers + "\r\n" + body, with Content-Length.
std::string http_answer(int status, std::string_view reason, std::string_view body,
                        std::string_view extra_headers = "");

}  // namespace tavori_testing
