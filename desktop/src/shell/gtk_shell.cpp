// The shell on GTK 3 and WebKitGTK 4.1: one GtkApplication (single instance by
// its identifier on D-Bus), one window per manifest entry holding a web view of
// the app's own origin, the command channel and the event road of bridge.hpp,
// window-state persistence, and automation for WebKitWebDriver on request.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app_origin.hpp"
#include "bridge.hpp"
#include "main_loop.hpp"
#include "velantrix_tavori_lib/assets.hpp"
#include "velantrix_tavori_lib/shell.hpp"
#include "window_state.hpp"

namespace velantrix_tavori_lib::shell {
namespace {

class GtkShell;

std::filesystem::path under(const char* base, std::string_view identifier) {
    return std::filesystem::path(base) / std::string(identifier);
}

class MainWindow final : public Window {
  public:
    MainWindow(GtkShell& shell, manifest::WindowConfig config, GtkWindow* window,
               WebKitWebView* view)
        : shell_(shell), config_(std::move(config)), window_(window), view_(view) {}

    App& app() override;
    const std::string& label() const override { return config_.label; }

    std::expected<void, std::string> show() override {
        if (window_ == nullptr) return std::unexpected(closed());
        gtk_widget_show(GTK_WIDGET(window_));
        return {};
    }
    std::expected<void, std::string> unminimize() override {
        if (window_ == nullptr) return std::unexpected(closed());
        gtk_window_deiconify(window_);
        return {};
    }
    std::expected<void, std::string> set_focus() override {
        if (window_ == nullptr) return std::unexpected(closed());
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        return {};
    }

    WebKitWebView* view() const { return window_ == nullptr ? nullptr : view_; }
    const manifest::WindowConfig& config() const { return config_; }

    // The geometry to store: while maximized or full screen, the last normal one.
    window_state::Geometry geometry() const {
        if (window_ != nullptr && !maximized_ && !fullscreen_) return current_normal();
        auto g = normal_;
        g.maximized = maximized_;
        g.fullscreen = fullscreen_;
        return g;
    }

    void connect_signals();

  private:
    std::string closed() const { return fmt::format("window {} is closed", config_.label); }

    window_state::Geometry current_normal() const {
        window_state::Geometry g;
        gtk_window_get_size(window_, &g.width, &g.height);
        int x = 0, y = 0;
        gtk_window_get_position(window_, &x, &y);
        g.x = x;
        g.y = y;
        return g;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self) {
        auto* w = static_cast<MainWindow*>(self);
        if (!w->maximized_ && !w->fullscreen_) w->normal_ = w->current_normal();
        return FALSE;
    }
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
        auto* w = static_cast<MainWindow*>(self);
        w->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        w->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }

    GtkShell& shell_;
    manifest::WindowConfig config_;
    GtkWindow* window_;
    WebKitWebView* view_;
    window_state::Geometry normal_;
    bool maximized_ = false;
    bool fullscreen_ = false;

    friend class GtkShell;
};

class GtkShell final : public App {
  public:
    GtkShell(const manifest::AppContext& context, Builder builder)
        : context_(context), builder_(std::move(builder)), secret_(bridge::new_secret()) {}

    Window* get_window(std::string_view label) override {
        for (auto& w : windows_)
            if (w->label() == label && w->window_ != nullptr) return w.get();
        return nullptr;
    }

    void emit(std::string_view name, const Value& payload) override {
        // Encoded here, on the caller's thread: the value is not shared further.
        auto text = bridge::encode_payload(payload);
        main_loop::post([this, name = std::string(name), text = std::move(text)] {
            deliver_event(name, text);
        });
    }

    void exit(int code) override {
        if (builder_.persist_window_state) save_window_state();
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
        std::fflush(nullptr);
        // Without static destructors: detached threads may still be running.
        std::_Exit(code);
    }

    ManagedState& state() override { return *builder_.state; }

    std::expected<int, std::string> run(int argc, char** argv);

    const Builder& builder() const { return builder_; }

  private:
    static void on_startup(GApplication*, gpointer self) { static_cast<GtkShell*>(self)->start(); }
    static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }
    static void serve_asset(WebKitURISchemeRequest* request, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);

    void start();
    void create_web_context();
    WebKitUserContentManager* create_user_content();
    void create_window(const manifest::WindowConfig& config);
    void restore_geometry(GtkWindow* window, const manifest::WindowConfig& config);
    void set_icon(GtkWindow* window);
    void run_setup_and_load();
    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
    Responder responder_for(JSCValue* message, WebKitScriptMessageReply* reply);
    void deliver_event(const std::string& name, const std::string& payload);
    void save_window_state();

    const manifest::AppContext& context_;
    Builder builder_;
    std::string secret_;
    GtkApplication* application_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::vector<std::unique_ptr<MainWindow>> windows_;
    std::filesystem::path state_file_;
    window_state::States saved_states_;
    std::thread::id main_thread_;
    std::optional<std::string> setup_error_;
};

App& MainWindow::app() {
    return shell_;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (const auto& handler = w->shell_.builder().window_event)
        handler(*w, WindowEvent::CloseRequested);
    return FALSE;  // the close goes ahead
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (!w->maximized_ && !w->fullscreen_ && w->window_ != nullptr)
        w->normal_ = w->current_normal();
    w->window_ = nullptr;
    if (const auto& handler = w->shell_.builder().window_event) handler(*w, WindowEvent::Destroyed);
}

void MainWindow::connect_signals() {
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
}

std::expected<int, std::string> GtkShell::run(int argc, char** argv) {
    main_thread_ = std::this_thread::get_id();
    auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (!builder_.second_instance) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    if (!g_application_id_is_valid(context_.identifier.c_str()))
        return std::unexpected(fmt::format("invalid identifier {}", context_.identifier));
    application_ = gtk_application_new(context_.identifier.c_str(), flags);
    g_signal_connect(application_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
    // The program's own options are read before the shell starts; the shell sees
    // only the program name, so it never refuses an option it does not know.
    char* program[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    const int status = g_application_run(G_APPLICATION(application_), argc > 0 ? 1 : 0, program);
    if (setup_error_) return std::unexpected(*setup_error_);
    return status;
}

int GtkShell::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The first launch itself arrives here too, as a local command line.
    if (!g_application_command_line_get_is_remote(line)) return 0;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (shell->builder_.second_instance)
        shell->builder_.second_instance(*shell, std::move(args), cwd != nullptr ? cwd : "");
    return 0;
}

void GtkShell::start() {
    g_set_application_name(context_.package.product_name.c_str());
    state_file_ = window_state::file_for(g_get_user_config_dir(), context_.identifier);
    if (builder_.persist_window_state) saved_states_ = window_state::load(state_file_);
    create_web_context();
    for (const auto& config : context_.windows) create_window(config);
    main_loop::post([this] { run_setup_and_load(); });
}

void GtkShell::run_setup_and_load() {
    if (builder_.setup) {
        if (auto ok = builder_.setup(*this); !ok) {
            setup_error_ = ok.error();
            g_application_quit(G_APPLICATION(application_));
            return;
        }
    }
    for (auto& w : windows_)
        if (auto* view = w->view())
            webkit_web_view_load_uri(view, app_origin::url_of(w->config().page).c_str());
}

void GtkShell::create_web_context() {
    const auto data = under(g_get_user_data_dir(), context_.identifier);
    const auto cache = under(g_get_user_cache_dir(), context_.identifier);
    // Local storage and the other website data persist per user, under the identifier.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    const std::string scheme(app_origin::kScheme);
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_asset, nullptr,
                                           nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (builder_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }
}

WebKitUserContentManager* GtkShell::create_user_content() {
    auto* content = webkit_user_content_manager_new();
    const std::string handler(bridge::kHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_message), this);
    // The command channel exists only in the top frame of the app's own pages.
    const auto allow = std::string(app_origin::kOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const auto source = bridge::page_script(secret_);
    auto* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
}

void GtkShell::create_window(const manifest::WindowConfig& config) {
    auto* window = GTK_WINDOW(gtk_application_window_new(application_));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorated);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    set_icon(window);
    restore_geometry(window, config);

    auto* content = create_user_content();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
        "is-controlled-by-automation", builder_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    auto main_window = std::make_unique<MainWindow>(*this, config, window, view);
    main_window->normal_ = main_window->current_normal();
    main_window->connect_signals();
    windows_.push_back(std::move(main_window));
    // Created hidden: the page asks for its window once it has loaded.
    if (config.visible) gtk_widget_show(GTK_WIDGET(window));
}

void GtkShell::restore_geometry(GtkWindow* window, const manifest::WindowConfig& config) {
    int width = config.width;
    int height = config.height;
    const auto saved = saved_states_.find(config.label);
    if (saved != saved_states_.end()) {
        width = std::max(saved->second.width, config.min_width);
        height = std::max(saved->second.height, config.min_height);
        if (saved->second.x && saved->second.y)
            gtk_window_move(window, *saved->second.x, *saved->second.y);
    }
    gtk_window_set_default_size(window, width, height);
    const bool maximized =
        saved != saved_states_.end() ? saved->second.maximized : config.maximized;
    const bool fullscreen =
        saved != saved_states_.end() ? saved->second.fullscreen : config.fullscreen;
    if (maximized) gtk_window_maximize(window);
    if (fullscreen) gtk_window_fullscreen(window);
}

void GtkShell::set_icon(GtkWindow* window) {
    const auto& icon = context_.default_window_icon;
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            auto* request = webkit_response_policy_decision_get_request(response);
            const char* uri = webkit_uri_request_get_uri(request);
            // Frames may show other origins (the news page); the page itself never.
            if (uri == nullptr || !app_origin::contains(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    }
    return FALSE;
}

void GtkShell::serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto path = uri != nullptr ? app_origin::asset_path(uri) : std::nullopt;
    const auto asset = path ? assets::load(*path) : std::nullopt;
    GBytes* bytes =
        asset ? g_bytes_new(asset->bytes.data(), asset->bytes.size()) : g_bytes_new_static("", 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    if (asset) {
        const std::string type(asset->content_type);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
    } else {
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<GtkShell*>(self)->handle_message(message, reply);
    return TRUE;
}

Responder GtkShell::responder_for(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    return Responder([this, js, reply](Answer answer) {
        auto give = [js, reply, text = bridge::encode_answer(answer)] {
            JSCValue* value = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        // Tasks answer from other threads; the reply goes back on the main thread.
        if (std::this_thread::get_id() == main_thread_)
            give();
        else
            main_loop::post(std::move(give));
    });
}

void GtkShell::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto responder = responder_for(message, reply);
    std::expected<bridge::Call, std::string> call = std::unexpected(std::string(bridge::kRefused));
    auto* main = get_window("main");
    auto* view = main != nullptr ? static_cast<MainWindow*>(main)->view() : nullptr;
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (jsc_value_is_string(message) && page != nullptr && app_origin::contains(page)) {
        char* text = jsc_value_to_string(message);
        call = bridge::decode_call(text, secret_);
        g_free(text);
    }
    if (!call) {
        responder.reject(std::move(call.error()));
        return;
    }
    Invoke invoke{std::move(call->command), std::move(call->args), std::move(responder)};
    if (!builder_.invoke || !builder_.invoke(*this, invoke))
        invoke.responder.reject(fmt::format("Command {} not found", invoke.command));
}

void GtkShell::deliver_event(const std::string& name, const std::string& payload) {
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) return;
    for (auto& w : windows_) {
        auto* view = w->view();
        if (view == nullptr) continue;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "name", g_variant_new_string(name.c_str()));
        g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload.c_str()));
        const std::string body(bridge::kDeliverBody);
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments),
            nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                // A failed delivery is dropped: the event is lost.
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (value != nullptr) g_object_unref(value);
                if (error != nullptr) g_error_free(error);
            },
            nullptr);
    }
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context_.package.product_name.c_str());
    const auto& v = shell->context_.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major),
                                        static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* GtkShell::on_automation_view(WebKitAutomationSession*, gpointer self) {
    // The driver works on the main view; the app opens no other.
    auto* main = static_cast<GtkShell*>(self)->get_window("main");
    return main != nullptr ? static_cast<MainWindow*>(main)->view() : nullptr;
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
