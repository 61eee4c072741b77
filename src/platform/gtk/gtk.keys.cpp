#include "gtk.keys.h"

#include <cmath>

#include "gtk.window.h"

namespace ostrel::platform::gtk {
namespace {

constexpr const char* wheel_delta = "ostrel-wheel-zoom-delta";

KeyPress key_press(const GdkEventKey* event) {
  KeyPress key;
  const gchar* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  key.key = name ? name : "";
  auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  key.ctrl = (mods & GDK_CONTROL_MASK) != 0;
  key.shift = (mods & GDK_SHIFT_MASK) != 0;
  key.alt = (mods & GDK_MOD1_MASK) != 0;
  key.super = (mods & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
  return key;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  const auto& handler = window->options().on_key;
  if (!handler || event->is_modifier) return FALSE;
  auto keep = window->shared_from_this();
  return handler(key_press(event)) ? TRUE : FALSE;
}

// Alt combinations reach the handler before the page: the engine takes
// Alt+arrows for itself, and they belong to the program as in a browser.
// The handler declines every Alt key it has no use for, which then goes on
// to the page as usual.
gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_MOD1_MASK) return FALSE;
  return on_key_press(nullptr, event, data);
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  const auto& handler = window->options().on_zoom_wheel;
  auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (!handler || mods != GDK_CONTROL_MASK) return FALSE;
  int steps = 0;
  if (event->direction == GDK_SCROLL_UP) {
    steps = 1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    steps = -1;
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    // Touchpads send fractions of a notch: one step per whole notch.
    auto* delta = static_cast<double*>(g_object_get_data(G_OBJECT(widget), wheel_delta));
    if (!delta) return TRUE;
    *delta -= event->delta_y;
    steps = static_cast<int>(std::trunc(*delta));
    *delta -= steps;
  } else {
    return TRUE;
  }
  auto keep = window->shared_from_this();
  if (steps != 0) handler(steps);
  return TRUE;
}

}  // namespace

void connect_shortcuts(GtkWebWindow& window) {
  WebKitWebView* view = window.web_view();
  if (!view) return;
  g_object_set_data_full(G_OBJECT(view), wheel_delta, new double(0),
                         [](gpointer p) { delete static_cast<double*>(p); });
  gtk_widget_add_events(GTK_WIDGET(view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), &window);
  if (window.gtk_window())
    g_signal_connect(window.gtk_window(), "key-press-event", G_CALLBACK(on_window_key_press), &window);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), &window);
}

}  // namespace ostrel::platform::gtk
