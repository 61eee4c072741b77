// Resize grips for a window without decorations: the window manager draws no
// border to drag, so thin invisible strips over the content's edges start the
// manager's own resize (snapping and constraints stay its business).
#pragma once

#include <gtk/gtk.h>

namespace ostrel::platform::gtk {

// Puts `content` into a container carrying the grips and returns it, to be
// added to `window`. The grips hide while the window is maximised, tiled or
// full screen, and whenever the window is not resizable.
GtkWidget* wrap_with_resize_grips(GtkWindow* window, GtkWidget* content);

// The smallest size the user can drag the window to; 0 x 0 sets nothing.
void set_minimum_size(GtkWindow* window, int width, int height);

}  // namespace ostrel::platform::gtk
