/*
 * Runs a small TCP server, optionally with TLS, on one given address so tests can script exactly
 * what a client receives. The constructor binds, listens and starts an acceptor thread.
 * accept_loop waits on the listening socket and a stop pipe, and each accepted socket is served
 * inline or on a worker thread. serve wraps the socket in a Connection::Impl, completes any TLS
 * handshake, runs the Handler and closes; Connection's helpers read one request and write canned
 * bytes, and every request read is recorded.
 */
#include "tavori_testing/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavori_testing {

struct Connection::Impl {
    LoopbackServer& server;
    int fd;
    SSL* ssl = nullptr;
    bool open = true;

    // Waits until the connection is readable; false when the server stops,
    // the time runs out or the connection broke.
    bool wait_readable(std::chrono::milliseconds limit) {
        // Bytes already decrypted and buffered inside the SSL object do not make the socket
        // readable, so they are checked before polling.
        if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
        // The stop pipe is never drained once written, so after the destructor starts, every wait
        // here returns false at once.
        pollfd fds[2] = {{fd, POLLIN, 0}, {server.stop_fd(), POLLIN, 0}};
        int ready;
        // An interrupted poll is retried with the full limit, so signals can lengthen the wait.
        do ready = poll(fds, 2, static_cast<int>(limit.count()));
        while (ready < 0 && errno == EINTR);
        return ready > 0 && (fds[1].revents == 0) && (fds[0].revents != 0);
    }

    // Bytes read, 0 at the end, -1 on error.
    long read_some(char* buf, std::size_t n) {
        if (ssl != nullptr) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl, buf, n, &got) == 1) return static_cast<long>(got);
            // A clean TLS close_notify counts as end of stream; every other failure is reported as
            // an error.
            return SSL_get_error(ssl, 0) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
        const ssize_t got = ::recv(fd, buf, n, 0);
        return got;
    }

    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            long n;
            if (ssl != nullptr) {
                std::size_t written = 0;
                n = SSL_write_ex(ssl, bytes.data(), bytes.size(), &written) == 1
                        ? static_cast<long>(written)
                        : -1;
            } else {
                // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; TLS writes go
                // through the library instead, which is why server threads also block the signal.
                n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            // A zero-byte or failed write ends the loop, so callers learn that the peer is gone.
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void close(bool alert) {
        // Idempotent: after close_abruptly has closed, serve's later close(true) does nothing.
        if (!open) return;
        open = false;
        if (ssl != nullptr) {
            // With alert, a TLS close_notify is sent before freeing; without it, the peer sees the
            // socket simply drop.
            if (alert) (void)SSL_shutdown(ssl);
            SSL_free(ssl);
            ssl = nullptr;
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
};

namespace {

std::size_t content_length(std::string_view head) {
    // A small, case-insensitive scan is enough for the requests our tests send.
    std::string lower(head);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // A missing header gives 0. 17 is the length of "\r\ncontent-length:", so strtoul starts just
    // after the colon and skips the space: Content-Length: 42 gives 42.
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

// SIGPIPE is raised on the thread that writes; server threads never want it.
void block_sigpipe_on_this_thread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

// Reads until the full request has arrived, the idle limit passes with nothing to read, the peer
// closes or the server stops. Once the head ends, wanted is fixed at the head length plus 4 plus
// Content-Length, so a 100-byte head with Content-Length 42 gives 146. Whatever arrived, even
// nothing, is recorded and returned.
std::string Connection::read_request(std::chrono::milliseconds idle) {
    std::string request;
    char buf[16384];
    std::size_t wanted = std::string::npos;
    while (request.size() < wanted && impl_.wait_readable(idle)) {
        const long n = impl_.read_some(buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
        const std::size_t head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos && wanted == std::string::npos)
            wanted = head_end + 4 + content_length(std::string_view(request).substr(0, head_end));
    }
    impl_.server.record(request);
    return request;
}

bool Connection::send(std::string_view bytes) {
    return impl_.write_all(bytes);
}

bool Connection::send_filler(std::size_t n) {
    // Sent from one shared 16 KiB block of 'x', stopping early when a write fails.
    static const std::string block(16384, 'x');
    while (n > 0) {
        const std::size_t part = std::min(n, block.size());
        if (!impl_.write_all(std::string_view(block).substr(0, part))) return false;
        n -= part;
    }
    return true;
}

void Connection::drip(std::string_view first, std::chrono::milliseconds every,
                      std::size_t most) {
    (void)read_request(200ms);
    if (!impl_.write_all(first)) return;
    // Sends one 'x' per interval, up to most bytes, until the server stops or a write fails.
    for (std::size_t sent = 0; sent < most && !impl_.server.stopping(); ++sent) {
        std::this_thread::sleep_for(every);
        if (!impl_.write_all("x")) return;
    }
}

void Connection::stream_forever() {
    static const std::string block(16384, 'x');
    // Runs until a write fails or the server stops; stopping is only checked between blocks.
    while (!impl_.server.stopping() && impl_.write_all(block)) {
    }
}

void Connection::hold() {
    char buf[4096];
    // Discards incoming data until the peer closes, a read fails, the server stops or a day
    // passes.
    while (impl_.wait_readable(24h)) {
        if (impl_.read_some(buf, sizeof buf) <= 0) return;
    }
}

void Connection::close_abruptly() {
    impl_.close(false);
}

LoopbackServer::LoopbackServer(Handler handler, ServerOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {
    // The stop pipe is made first; accept_loop and every Connection wait poll its read end.
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("loopback server: pipe failed");
    sockaddr_storage addr{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    // The address is tried as IPv4, then IPv6; anything else throws before any socket exists.
    if (inet_pton(AF_INET, options_.ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options_.port);
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, options_.ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options_.port);
        len = sizeof *v6;
    } else {
        throw std::runtime_error("loopback server: bad address " + options_.ip);
    }
    listen_fd_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR lets a test bind an address whose previous socket is still in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_fd_, 128) != 0)
        throw std::runtime_error("loopback server: cannot listen on " + options_.ip + ": " +
                                 std::strerror(errno));
    // Reads back the bound port, which the kernel chooses when port 0 was asked for; url reports
    // this value.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);

    if (options_.tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (options_.tls->max_version != 0) {
            // Old protocol versions are refused at the default security level.
            SSL_CTX_set_security_level(ctx, 0);
            // 0 means the lowest version the library supports, so only the maximum is limited.
            SSL_CTX_set_min_proto_version(ctx, 0);
            SSL_CTX_set_max_proto_version(ctx, options_.tls->max_version);
        }
        SSL_CTX_use_certificate(ctx, options_.tls->identity.cert.get());
        SSL_CTX_use_PrivateKey(ctx, options_.tls->identity.key.get());
        ssl_ctx_ = ctx;
    }
    // Started last, once the socket and TLS context are ready, because the loop uses both at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    // stop_ is set before the byte is written, so the acceptor and every Connection loop see the
    // stop either by the flag or through the pipe.
    stop_ = true;
    const char byte = 0;
    (void)::write(stop_pipe_[1], &byte, 1);
    // Workers are joined only after the acceptor, the only other thread that adds to workers_.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    // SSL_CTX_free does nothing on a null pointer, so a plain server needs no check.
    SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string LoopbackServer::url(std::string_view path) const {
    const bool v6 = options_.ip.find(':') != std::string::npos;
    std::string host = v6 ? "[" + options_.ip + "]" : options_.ip;
    return std::string(options_.tls ? "https://" : "http://") + host + ":" + std::to_string(port_) +
           std::string(path);
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::record(std::string request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

void LoopbackServer::accept_loop() {
    block_sigpipe_on_this_thread();
    while (!stop_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // An error other than EINTR ends accepting, and a stop byte ends it before any pending
        // connection is taken.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        // Without concurrency each connection is served on this thread, so the next one waits
        // until the handler returns.
        if (options_.concurrent) {
            // Finished workers are joined before a new one starts, so long tests do not pile up
            // threads.
            join_finished_workers();
            start_worker(fd);
        } else {
            serve(fd);
        }
    }
}

void LoopbackServer::start_worker(int fd) {
    // Each worker blocks SIGPIPE for itself, serves, then records its id so the acceptor can join
    // it.
    workers_.emplace_back([this, fd] {
        block_sigpipe_on_this_thread();
        serve(fd);
        std::lock_guard lock(finished_mutex_);
        finished_.push_back(std::this_thread::get_id());
    });
}

void LoopbackServer::join_finished_workers() {
    std::vector<std::thread::id> finished;
    {
        std::lock_guard lock(finished_mutex_);
        // The ids are swapped out under the lock, so joining happens without holding it; a thread
        // that recorded its id has nothing left to do but exit.
        finished.swap(finished_);
    }
    std::erase_if(workers_, [&](std::thread& worker) {
        if (std::ranges::find(finished, worker.get_id()) == finished.end()) return false;
        worker.join();
        return true;
    });
}

void LoopbackServer::serve(int fd) {
    // Impl lives on this thread's stack; the Connection given to the handler refers to it and must
    // not be kept after the handler returns.
    Connection::Impl impl{*this, fd};
    if (ssl_ctx_ != nullptr) {
        impl.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(impl.ssl, fd);
        if (SSL_accept(impl.ssl) != 1) {
            // OpenSSL's error queue is per thread; clearing it keeps a failed handshake from
            // leaking into later calls on the same thread.
            ERR_clear_error();
            impl.close(false);
            return;
        }
    }
    Connection connection(impl);
    handler_(connection);
    // A normal end sends close_notify; after close_abruptly, this does nothing.
    impl.close(true);
    ERR_clear_error();
}

Handler LoopbackServer::answer(std::string bytes) {
    // Reads one request, writes the bytes and returns, after which serve closes the connection.
    return [bytes = std::move(bytes)](Connection& c) {
        c.read_request();
        c.send(bytes);
    };
}

Handler LoopbackServer::answer_and_hold(std::string bytes) {
    return [bytes = std::move(bytes)](Connection& c) {
        c.read_request();
        c.send(bytes);
        c.hold();
    };
}

// Sends the partial bytes and lets serve close, so the client sees the connection end before a
// complete head.
Handler LoopbackServer::close_before_head(std::string partial) {
    return [partial = std::move(partial)](Connection& c) {
        c.read_request();
        c.send(partial);
    };
}

// Same as answer_and_hold: sends the bytes, then keeps the connection open until the client or the
// server ends it.
Handler LoopbackServer::stall_after(std::string bytes) {
    return answer_and_hold(std::move(bytes));
}

Handler LoopbackServer::stream(std::string head, std::size_t filler_bytes) {
    return [head = std::move(head), filler_bytes](Connection& c) {
        c.read_request();
        // Filler follows only if the head was written.
        if (c.send(head)) c.send_filler(filler_bytes);
    };
}

Handler LoopbackServer::stream_endless(std::string head) {
    return [head = std::move(head)](Connection& c) {
        c.read_request();
        if (c.send(head)) c.stream_forever();
    };
}

Handler LoopbackServer::drip(std::string first, std::chrono::milliseconds every,
                             std::size_t most) {
    return [first = std::move(first), every, most](Connection& c) {
        c.drip(first, every, most);
    };
}

std::string http_answer(int status, std::string_view reason, std::string_view body,
                        std::string_view extra_headers) {
    // extra_headers is inserted verbatim, so each header must end in CRLF. http_answer(200, "OK",
    // "hi", "") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi".
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out.append(extra_headers);
    out.append("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    out.append(body);
    return out;
}

}  // namespace tavori_testing
