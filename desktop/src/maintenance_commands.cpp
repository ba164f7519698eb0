// The update check and installation, the feedback mail and the machine serial.
// The first three wait on the network, so they run on the blocking pool and
// answer when done; the window's event loop goes on meanwhile.
#include <atomic>
#include <functional>
#include <memory>

#include "command_table.hpp"
#include "tavori_core/feedback.hpp"
#include "tavori_core/log.hpp"
#include "tavori_core/machine_info.hpp"
#include "tavori_core/update.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/maintenance.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"
#include "velantrix_tavori_lib/task_runtime.hpp"

namespace velantrix_tavori_lib {

namespace update = tavori_core::update;

namespace {

// One update check and one download at a time: a call that finds its kind
// running is refused.
class OneAtATime {
  public:
    explicit OneAtATime(std::atomic<bool>& busy) : busy_(busy), taken_(!busy.exchange(true)) {}
    ~OneAtATime() {
        if (taken_) busy_.store(false);
    }
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;
    bool taken() const { return taken_; }

  private:
    std::atomic<bool>& busy_;
    bool taken_;
};

std::atomic<bool> g_checking{false};
std::atomic<bool> g_downloading{false};

constexpr std::string_view kCheckRunning = "an update check is already running";
constexpr std::string_view kDownloadRunning = "an update download is already running";

// Runs `body` on the blocking pool and answers its result there. `busy`, when
// given, is held from now until the answer: a second call meanwhile is refused
// with `refusal` at once.
void answer_off_thread(std::string command, shell::Responder responder,
                       std::function<shell::Answer()> body, std::atomic<bool>* busy = nullptr,
                       std::string_view refusal = {}) {
    std::shared_ptr<OneAtATime> slot;
    if (busy != nullptr) {
        slot = std::make_shared<OneAtATime>(*busy);
        if (!slot->taken()) {
            responder.reject(std::string(refusal));
            return;
        }
    }
    auto job = [command = std::move(command), responder = std::make_shared<shell::Responder>(
                                                  std::move(responder)),
                body = std::move(body), slot = std::move(slot)]() mutable {
        auto answer = answer_guarded(command, body);
        // Free before answering: a caller that got the answer may start the next one.
        slot.reset();
        responder->answer(std::move(answer));
    };
    task_runtime::run_blocking(std::move(job));
}

}  // namespace

update::ServerAddresses update_addresses(const LaunchOptions* options) {
    if (options != nullptr && options->update_host)
        return update::addresses_on(*options->update_host);
    return update::configured_addresses();
}

std::expected<void, std::string> run_update(std::string_view url, std::string_view sha256,
                                            shell::App& app) {
    const auto staged = update::stage_installer(url, sha256);
    if (!staged) return std::unexpected(staged.error().text);
    tavori_core::log::get(kLogTarget)
        .info("update saved to {}, launching installer", staged->string());
    if (auto opened = open_installer(*staged); !opened) {
        update::discard_staged(*staged);
        return opened;
    }
    // The window state is saved as the application exits, on the event loop.
    app.run_on_main([&app] { app.exit(0); });
    return {};
}

void check_update_command(shell::App& app, const args::CommandArgs&, shell::Responder responder) {
    const auto server = update_addresses(app.state().try_get<LaunchOptions>());
    answer_off_thread(
        "check_update", std::move(responder),
        [server]() -> shell::Answer {
            const auto status = update::check_update(server);
            if (!status) return std::unexpected(update::check_failure_text(status.error()));
            return status->to_json();
        },
        &g_checking, kCheckRunning);
}

void run_update_command(shell::App& app, const args::CommandArgs& args,
                        shell::Responder responder) {
    auto read = args.read_all(args::key::text("url"), args::key::text("sha256"));
    if (!read) return responder.reject(std::move(read.error()));
    auto& [url, sha256] = *read;
    answer_off_thread(
        "run_update", std::move(responder),
        [&app, url = std::move(url), sha256 = std::move(sha256)] {
            return null_or_error(run_update(url, sha256, app));
        },
        &g_downloading, kDownloadRunning);
}

void send_feedback_command(shell::App&, const args::CommandArgs& args,
                           shell::Responder responder) {
    auto payload = args.read<tavori_core::feedback::FeedbackPayload>(
        "payload", tavori_core::feedback::FeedbackPayload::from_json);
    if (!payload) return responder.reject(std::move(payload.error()));
    answer_off_thread("send_feedback", std::move(responder),
                      [payload = std::move(*payload)]() mutable {
                          return null_or_error(tavori_core::feedback::send(std::move(payload)));
                      });
}

shell::Answer machine_serial_command(shell::App&, const args::CommandArgs&) {
    return shell::Value(tavori_core::machine_info::hardware_serial());
}

}  // namespace velantrix_tavori_lib
