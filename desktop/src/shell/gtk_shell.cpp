// The shell on GTK 3 and WebKitGTK 4.1: one GtkApplication (single instance by
// its identifier on D-Bus) with one window per manifest entry, each holding a web
// view of the app's own origin. The pieces live beside it: the web context
// (web_context), the command channel, event delivery, the windows and their
// geometry (main_window, window_geometry) and automation for WebKitWebDriver.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app_origin.hpp"
#include "automation.hpp"
#include "command_channel.hpp"
#include "event_delivery.hpp"
#include "gobject_ptr.hpp"
#include "main_loop.hpp"
#include "main_window.hpp"
#include "velantrix_tavori_lib/shell.hpp"
#include "web_context.hpp"
#include "window_state.hpp"

namespace velantrix_tavori_lib::shell {
namespace {

class GtkShell final : public App {
  public:
    GtkShell(const manifest::AppContext& context, Builder builder)
        : context_(context),
          builder_(std::move(builder)),
          channel_(*this, builder_.invoke, [this] { return main_view(); }),
          events_([this] { return views(); }),
          automation_(context_.package, [this] { return main_view(); }) {}

    Window* get_window(std::string_view label) override {
        for (auto& w : windows_)
            if (w->label() == label && w->open()) return w.get();
        return nullptr;
    }

    void emit(std::string_view name, const Value& payload) override { events_.emit(name, payload); }
    void emit_remote(std::string_view name, const Value& payload) override {
        events_.emit_remote(name, payload);
    }

    void exit(int code) override {
        if (builder_.persist_window_state) save_window_state();
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
        std::fflush(nullptr);
        // Without static destructors: detached threads may still be running.
        std::_Exit(code);
    }

    ManagedState& state() override { return *builder_.state; }

    void run_on_main(std::function<void()> work) override { main_loop::post(std::move(work)); }

    std::expected<int, std::string> run(int argc, char** argv);

  private:
    static void on_startup(GApplication*, gpointer self) { static_cast<GtkShell*>(self)->start(); }
    static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self);

    void start();
    void create_window(const manifest::WindowConfig& config);
    void run_setup_and_load();
    void save_window_state();
    WebKitWebView* main_view() {
        auto* main = get_window("main");
        return main != nullptr ? static_cast<MainWindow*>(main)->view() : nullptr;
    }
    std::vector<WebKitWebView*> views() const {
        std::vector<WebKitWebView*> open;
        for (const auto& w : windows_)
            if (auto* view = w->view()) open.push_back(view);
        return open;
    }

    const manifest::AppContext& context_;
    Builder builder_;
    CommandChannel channel_;
    EventDelivery events_;
    Automation automation_;
    GObjectPtr<GtkApplication> application_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::vector<std::unique_ptr<MainWindow>> windows_;
    std::filesystem::path state_file_;
    window_state::States saved_states_;
    std::optional<std::string> setup_error_;
};

std::expected<int, std::string> GtkShell::run(int argc, char** argv) {
    auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (!builder_.second_instance) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    if (!g_application_id_is_valid(context_.identifier.c_str()))
        return std::unexpected(fmt::format("invalid identifier {}", context_.identifier));
    application_.reset(gtk_application_new(context_.identifier.c_str(), flags));
    g_signal_connect(application_.get(), "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(application_.get(), "command-line", G_CALLBACK(on_command_line), this);
    // The program's own options are read before the shell starts; the shell sees
    // only the program name, so it never refuses an option it does not know.
    char* program[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    const int status =
        g_application_run(G_APPLICATION(application_.get()), argc > 0 ? 1 : 0, program);
    if (setup_error_) return std::unexpected(*setup_error_);
    return status;
}

int GtkShell::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The first launch itself arrives here too, as a local command line.
    if (!g_application_command_line_get_is_remote(line)) return 0;
    int argc = 0;
    const TextListPtr argv(g_application_command_line_get_arguments(line, &argc));
    std::vector<std::string> args(argv.get(), argv.get() + argc);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (shell->builder_.second_instance)
        shell->builder_.second_instance(*shell, std::move(args), cwd != nullptr ? cwd : "");
    return 0;
}

void GtkShell::start() {
    g_set_application_name(context_.package.product_name.c_str());
    state_file_ = window_state::file_for(g_get_user_config_dir(), context_.identifier);
    if (builder_.persist_window_state) saved_states_ = window_state::load(state_file_);
    web_context_ = web_context::create(context_.identifier);
    if (builder_.automation) automation_.allow_on(web_context_.get());
    for (const auto& config : context_.windows) create_window(config);
    main_loop::post([this] { run_setup_and_load(); });
}

void GtkShell::run_setup_and_load() {
    if (builder_.setup) {
        if (auto ok = builder_.setup(*this); !ok) {
            setup_error_ = ok.error();
            g_application_quit(G_APPLICATION(application_.get()));
            return;
        }
    }
    for (auto& w : windows_)
        if (auto* view = w->view())
            webkit_web_view_load_uri(view, app_origin::url_of(w->config().page).c_str());
}

void GtkShell::create_window(const manifest::WindowConfig& config) {
    const auto content = channel_.create_user_content();
    // A floating widget: the window takes it over when it is added.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
        content.get(), "is-controlled-by-automation", builder_.automation ? TRUE : FALSE, nullptr));
    web_context::keep_on_origin(view);
    windows_.push_back(MainWindow::create(*this, builder_.window_event, application_.get(), config,
                                          context_.default_window_icon, saved_states_, view));
}

void GtkShell::save_window_state() {
    auto states = saved_states_;
    for (const auto& w : windows_) states[w->label()] = w->geometry();
    (void)window_state::save(state_file_, states);
}

}  // namespace

std::expected<int, std::string> run(const manifest::AppContext& context, Builder builder, int argc,
                                    char** argv) {
    // The shell lives for the process: the loop may end it from inside a handler.
    auto* shell = new GtkShell(context, std::move(builder));
    return shell->run(argc, argv);
}

}  // namespace velantrix_tavori_lib::shell
