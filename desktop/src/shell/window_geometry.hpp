#pragma once
// A window's geometry: the stored (or the manifest's) size, position, maximized
// and full-screen state applied at creation, and the geometry followed while the
// window lives, so that the one to store survives maximizing and the window's end.
#include <gtk/gtk.h>

#include "velantrix_tavori_lib/manifest.hpp"
#include "window_state.hpp"

namespace velantrix_tavori_lib::shell::window_geometry {

// Applies the saved geometry of the window's label, else the manifest's; a saved
// size never goes below the manifest's minimum.
void restore(GtkWindow* window, const manifest::WindowConfig& config,
             const window_state::States& saved);

// Follows one window from its creation; not movable, the window's signals hold it.
class Tracker {
  public:
    explicit Tracker(GtkWindow* window);
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // The window is being destroyed: keep its last normal geometry.
    void window_destroyed();

    // The geometry to store: while maximized or full screen, the last normal one.
    window_state::Geometry geometry() const;

  private:
    window_state::Geometry current_normal() const;
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);

    GtkWindow* window_;
    window_state::Geometry normal_;
    bool maximized_ = false;
    bool fullscreen_ = false;
};

}  // namespace velantrix_tavori_lib::shell::window_geometry
