#include "tavori_core/thread.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "tavori_core/try.hpp"

namespace tavori_core::thread {
namespace {

constexpr std::size_t kLinuxNameBytes = 15;

// OpenSSL's exit handler frees its thread-local keys, so a detached thread that
// ends after it (a server stopped a moment before the process ends) leaves its
// OpenSSL state behind, and one still using OpenSSL meets freed state. Its first
// initialisation, here before main, therefore registers no exit handler: the
// memory goes with the process.
[[gnu::constructor]] void keep_openssl_until_the_process_ends() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

struct Launch {
    std::string name;
    Body body;
};

// The new thread's start: it owns its launch, so the body's captures end here.
// An exception leaving the body ends the process, as it does from a std::thread.
void* run_launch(void* raw) noexcept {
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(raw));
    if (!launch->name.empty()) name_this_thread(launch->name);
    launch->body();
    return nullptr;
}

// pthread attributes with the stack size and detach state asked for.
class Attributes {
  public:
    Attributes() {
        error_ = pthread_attr_init(&attributes_);
        initialised_ = error_ == 0;
    }
    ~Attributes() {
        if (initialised_) pthread_attr_destroy(&attributes_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    void set_stack(std::size_t bytes) {
        if (error_ == 0 && bytes != 0) error_ = pthread_attr_setstacksize(&attributes_, bytes);
    }
    void set_detached() {
        if (error_ == 0)
            error_ = pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED);
    }
    int error() const { return error_; }
    const pthread_attr_t* get() const { return &attributes_; }

  private:
    pthread_attr_t attributes_;
    int error_ = 0;
    bool initialised_ = false;
};

std::string system_text(int error) {
    return std::system_category().message(error);
}

std::expected<pthread_t, std::string> create(Options options, Body body, bool detached) {
    Attributes attributes;
    attributes.set_stack(options.stack_bytes);
    if (detached) attributes.set_detached();
    if (const int error = attributes.error()) return std::unexpected(system_text(error));
    auto launch = std::make_unique<Launch>(std::move(options.name), std::move(body));
    pthread_t thread{};
    if (const int error = pthread_create(&thread, attributes.get(), run_launch, launch.get()))
        return std::unexpected(system_text(error));
    launch.release();  // the new thread owns it now
    return thread;
}

}  // namespace

std::expected<void, std::string> start_detached(Options options, Body body) {
    TRY(create(std::move(options), std::move(body), true));
    return {};
}

std::expected<void, std::string> run_joined(Options options, Body body) {
    const pthread_t thread = TRY(create(std::move(options), std::move(body), false));
    pthread_join(thread, nullptr);
    return {};
}

void start_detached_or_abort(Options options, Body body) {
    const auto started = start_detached(std::move(options), std::move(body));
    if (started) return;
    std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().c_str());
    std::fflush(stderr);
    std::abort();
}

void name_this_thread(std::string_view name) {
    const std::string fitted(name.substr(0, kLinuxNameBytes));
    (void)pthread_setname_np(pthread_self(), fitted.c_str());
}

}  // namespace tavori_core::thread
