/*
 * Builds a GTK window for one manifest entry around an existing web view, and wraps it in
 * MainWindow, which answers the window requests and reports close and destroy. create configures
 * the window before the view is added and before anything is shown: title, resizability,
 * decorations, minimum size, icon, restored geometry and acceleration policy. It then constructs
 * the MainWindow, whose constructor connects the GTK signals with itself as data and starts the
 * geometry Tracker. Once "destroy" has run, window_ is null. From then on show, unminimize and
 * set_focus fail with the closed message, and view() returns nullptr.
 */
#include "main_window.hpp"

#include <fmt/format.h>

#include "gobject_ptr.hpp"
#include "rendering.hpp"

namespace velantrix_tavori_lib::shell {
namespace {

void set_icon(GtkWindow* window, const manifest::WindowIcon& icon) {
    // Packed RGBA needs width × height × 4 bytes, so a 16×16 icon needs exactly 1024. Any other
    // length, or a zero width, leaves the window without an icon from here.
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
    // The GBytes wraps icon.rgba without copying it. The local wrappers drop their references at
    // return, and the window keeps its own reference to the pixbuf.
    const BytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

std::unique_ptr<MainWindow> MainWindow::create(App& app, const WindowEventHandler& events,
                                               GtkApplication* application,
                                               const manifest::WindowConfig& config,
                                               const manifest::WindowIcon& icon,
                                               const window_state::States& saved,
                                               WebKitWebView* view) {
    auto* window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorated);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    set_icon(window, icon);
    window_geometry::restore(window, config, saved);
    // Done before the view goes into the window and before any page loads, as the policy must be
    // set before loading.
    rendering::choose_acceleration(view);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    auto main_window = std::make_unique<MainWindow>(app, events, config, window, view);
    // Created hidden: the page asks for its window once it has loaded.
    if (config.visible) gtk_widget_show(GTK_WIDGET(window));
    return main_window;
}

MainWindow::MainWindow(App& app, const WindowEventHandler& events, manifest::WindowConfig config,
                       GtkWindow* window, WebKitWebView* view)
    : app_(app),
      events_(events),
      config_(std::move(config)),
      window_(window),
      view_(view),
      geometry_(window) {
    // `this` is the signal data, so the MainWindow must keep its address while the window lives.
    // It is built on the heap by create and cannot be copied.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

std::string MainWindow::closed() const {
    return fmt::format("window {} is closed", config_.label);
}

std::expected<void, std::string> MainWindow::show() {
    if (window_ == nullptr) return std::unexpected(closed());
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

std::expected<void, std::string> MainWindow::unminimize() {
    if (window_ == nullptr) return std::unexpected(closed());
    gtk_window_deiconify(window_);
    return {};
}

std::expected<void, std::string> MainWindow::set_focus() {
    if (window_ == nullptr) return std::unexpected(closed());
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return {};
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    if (w->events_) w->events_(*w, WindowEvent::CloseRequested);
    return FALSE;  // the close goes ahead
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    // The tracker takes its last reading of the window here, so this must run before window_ is
    // cleared, while GTK still has the window.
    w->geometry_.window_destroyed();
    w->window_ = nullptr;
    // The handler already sees the window as closed: open() is false and view() is nullptr.
    if (w->events_) w->events_(*w, WindowEvent::Destroyed);
}

}  // namespace velantrix_tavori_lib::shell
