#pragma once
// One window of the manifest as the application sees it: a GTK window holding
// its web view, with the requests the commands make of it, its close and
// destroy reported to the application's window-event handler, and its geometry.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "velantrix_tavori_lib/shell.hpp"
#include "window_geometry.hpp"

namespace velantrix_tavori_lib::shell {

class MainWindow final : public Window {
  public:
    // The window of `config` holding `view`, with the saved (or the manifest's)
    // geometry and the icon; hidden unless the entry says visible.
    static std::unique_ptr<MainWindow> create(App& app, const WindowEventHandler& events,
                                              GtkApplication* application,
                                              const manifest::WindowConfig& config,
                                              const manifest::WindowIcon& icon,
                                              const window_state::States& saved,
                                              WebKitWebView* view);

    MainWindow(App& app, const WindowEventHandler& events, manifest::WindowConfig config,
               GtkWindow* window, WebKitWebView* view);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    App& app() override { return app_; }
    const std::string& label() const override { return config_.label; }
    std::expected<void, std::string> show() override;
    std::expected<void, std::string> unminimize() override;
    std::expected<void, std::string> set_focus() override;

    bool open() const { return window_ != nullptr; }
    // The view, or nullptr once the window is gone.
    WebKitWebView* view() const { return window_ == nullptr ? nullptr : view_; }
    const manifest::WindowConfig& config() const { return config_; }
    window_state::Geometry geometry() const { return geometry_.geometry(); }

  private:
    std::string closed() const;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    App& app_;
    const WindowEventHandler& events_;
    manifest::WindowConfig config_;
    // Both owned by GTK: the window by its list of toplevels, the view by the window.
    GtkWindow* window_;
    WebKitWebView* view_;
    window_geometry::Tracker geometry_;
};

}  // namespace velantrix_tavori_lib::shell
