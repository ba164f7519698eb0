#pragma once
// A shell without a display: windows that record the requests made of them and
// can be told to fail, an application that records events and exits, and a
// page command call through the dispatcher.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/shell.hpp"

namespace velantrix_tavori_test {

using velantrix_tavori_lib::shell::App;
using velantrix_tavori_lib::shell::Json;

class FakeWindow final : public velantrix_tavori_lib::shell::Window {
  public:
    FakeWindow(App& app, std::string label) : app_(app), label_(std::move(label)) {}

    App& app() override { return app_; }
    const std::string& label() const override { return label_; }
    std::expected<void, std::string> show() override { return record("show", fail_show); }
    std::expected<void, std::string> unminimize() override {
        return record("unminimize", fail_unminimize);
    }
    std::expected<void, std::string> set_focus() override { return record("focus", fail_focus); }

    std::vector<std::string> requests;
    std::optional<std::string> fail_show, fail_unminimize, fail_focus;

  private:
    std::expected<void, std::string> record(const char* request,
                                            const std::optional<std::string>& failure) {
        requests.emplace_back(request);
        if (failure) return std::unexpected(*failure);
        return {};
    }

    App& app_;
    std::string label_;
};

class FakeApp final : public App {
  public:
    FakeWindow& add_window(std::string label) {
        windows.push_back(std::make_unique<FakeWindow>(*this, std::move(label)));
        return *windows.back();
    }

    velantrix_tavori_lib::shell::Window* get_window(std::string_view label) override {
        for (auto& w : windows)
            if (w->label() == label) return w.get();
        return nullptr;
    }
    // Servers emit from their own threads.
    void emit(std::string_view name, const velantrix_tavori_lib::shell::Value& payload) override {
        std::lock_guard lock(events_mutex);
        events.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, velantrix_tavori_lib::shell::Value>> events_so_far() {
        std::lock_guard lock(events_mutex);
        return events;
    }
    void exit(int code) override { exit_codes.push_back(code); }
    velantrix_tavori_lib::shell::ManagedState& state() override { return state_; }
    // Work for the event loop waits until the test runs the loop.
    void run_on_main(std::function<void()> work) override {
        std::lock_guard lock(main_mutex_);
        main_work_.push_back(std::move(work));
    }
    // Runs what was posted to the event loop, in order; how much that was.
    std::size_t run_main_loop() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(main_mutex_);
            work.swap(main_work_);
        }
        for (auto& w : work) w();
        return work.size();
    }

    std::vector<std::unique_ptr<FakeWindow>> windows;
    std::mutex events_mutex;
    std::vector<std::pair<std::string, velantrix_tavori_lib::shell::Value>> events;
    std::vector<int> exit_codes;

  private:
    velantrix_tavori_lib::shell::ManagedState state_;
    std::mutex main_mutex_;
    std::vector<std::function<void()>> main_work_;
};

struct Outcome {
    bool handled = false;
    std::optional<velantrix_tavori_lib::shell::Answer> answer;
};

// Longest wait for a command that answers from another thread.
inline constexpr std::chrono::seconds kAnswerWait{120};

// The answer is taken while the call is still alive: a call that ends
// unanswered rejects by itself when it goes. A call whose answer channel was
// taken away (work on another thread) is waited for.
inline Outcome call(App& app, std::string command, Json args = Json::object()) {
    using velantrix_tavori_lib::shell::Answer;
    struct Slot {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<Answer> answer;
    };
    auto slot = std::make_shared<Slot>();
    Outcome outcome;
    bool answers_later = false;
    {
        velantrix_tavori_lib::shell::Invoke invoke{
            std::move(command), std::move(args),
            velantrix_tavori_lib::shell::Responder([slot](Answer a) {
                std::lock_guard lock(slot->mutex);
                slot->answer = std::move(a);
                slot->given.notify_all();
            })};
        outcome.handled = velantrix_tavori_lib::command_dispatch(app, invoke);
        answers_later = outcome.handled && invoke.responder.answered();
        std::lock_guard lock(slot->mutex);
        outcome.answer = slot->answer;
    }
    if (answers_later && !outcome.answer) {
        std::unique_lock lock(slot->mutex);
        slot->given.wait_for(lock, kAnswerWait, [&] { return slot->answer.has_value(); });
        outcome.answer = slot->answer;
    }
    return outcome;
}

// The answer as the page receives it: the value's text with its keys in their
// order, or "error: " and the rejection text.
inline std::string answer_text(const Outcome& outcome) {
    if (!outcome.handled) return "not handled";
    if (!outcome.answer) return "no answer";
    if (!*outcome.answer) return "error: " + outcome.answer->error();
    return (*outcome.answer)->dump();
}

}  // namespace velantrix_tavori_test
