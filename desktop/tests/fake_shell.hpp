#pragma once
// A shell without a display: windows that record the requests made of them and
// can be told to fail, and an application that records events and exits.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    void emit(std::string_view name, const velantrix_tavori_lib::shell::Value& payload) override {
        events.emplace_back(std::string(name), payload);
    }
    void exit(int code) override { exit_codes.push_back(code); }
    velantrix_tavori_lib::shell::ManagedState& state() override { return state_; }

    std::vector<std::unique_ptr<FakeWindow>> windows;
    std::vector<std::pair<std::string, velantrix_tavori_lib::shell::Value>> events;
    std::vector<int> exit_codes;

  private:
    velantrix_tavori_lib::shell::ManagedState state_;
};

}  // namespace velantrix_tavori_test
