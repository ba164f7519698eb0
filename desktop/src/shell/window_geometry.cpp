/*
 * Applies a window's starting geometry and follows it while the window lives. restore runs once,
 * before the window is shown. It takes size, position and state from the saved entry for the label
 * if there is one, else from the manifest. Tracker records size and position on each configure
 * event, but only while the window is neither maximized nor full screen. Its flags are kept
 * current from window-state events, so the stored geometry is the one to return to.
 * window_destroyed takes a last reading and clears the pointer; after that, geometry() answers
 * from what was recorded.
 */
#include "window_geometry.hpp"

#include <algorithm>

namespace velantrix_tavori_lib::shell::window_geometry {

void restore(GtkWindow* window, const manifest::WindowConfig& config,
             const window_state::States& saved) {
    int width = config.width;
    int height = config.height;
    const auto stored = saved.find(config.label);
    const bool has_stored = stored != saved.end();
    if (has_stored) {
        // A saved 300×200 under a 400×300 minimum restores at 400×300.
        width = std::max(stored->second.width, config.min_width);
        height = std::max(stored->second.height, config.min_height);
        // The position is applied only when both coordinates were saved; otherwise GTK's placement
        // stands.
        if (stored->second.x && stored->second.y)
            gtk_window_move(window, *stored->second.x, *stored->second.y);
    }
    gtk_window_set_default_size(window, width, height);
    const bool maximized = has_stored ? stored->second.maximized : config.maximized;
    const bool fullscreen = has_stored ? stored->second.fullscreen : config.fullscreen;
    if (maximized) gtk_window_maximize(window);
    if (fullscreen) gtk_window_fullscreen(window);
}

Tracker::Tracker(GtkWindow* window) : window_(window) {
    // Read at once, so geometry() has a normal size even if no configure event ever arrives.
    normal_ = current_normal();
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
}

void Tracker::window_destroyed() {
    if (window_ != nullptr && !maximized_ && !fullscreen_) normal_ = current_normal();
    window_ = nullptr;
}

window_state::Geometry Tracker::geometry() const {
    // A live window in normal state is read fresh; otherwise the last recorded normal geometry is
    // returned with the current flags.
    if (window_ != nullptr && !maximized_ && !fullscreen_) return current_normal();
    auto g = normal_;
    g.maximized = maximized_;
    g.fullscreen = fullscreen_;
    return g;
}

window_state::Geometry Tracker::current_normal() const {
    window_state::Geometry g;
    gtk_window_get_size(window_, &g.width, &g.height);
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    g.x = x;
    g.y = y;
    return g;
}

gboolean Tracker::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    auto* t = static_cast<Tracker*>(self);
    if (!t->maximized_ && !t->fullscreen_) t->normal_ = t->current_normal();
    return FALSE;
}

gboolean Tracker::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* t = static_cast<Tracker*>(self);
    t->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    t->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

}  // namespace velantrix_tavori_lib::shell::window_geometry
