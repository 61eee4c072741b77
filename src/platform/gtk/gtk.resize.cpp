#include "gtk.resize.h"

#include <array>

#include "../resize_edge.h"

namespace ostrel::platform::gtk {
namespace {

struct Grip {
  GdkWindowEdge edge;
  const char* cursor;  // CSS cursor name, as the cursor theme knows it
  GtkAlign halign, valign;
  bool corner;
};

constexpr std::array<Grip, 8> grips = {{
    // Sides first: the corners are stacked above them.
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START, false},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END, false},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL, false},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL, false},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START, true},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START, true},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END, true},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END, true},
}};

constexpr const char* grip_key = "ostrel-resize-grip";

const Grip* grip_of(GtkWidget* widget) {
  return static_cast<const Grip*>(g_object_get_data(G_OBJECT(widget), grip_key));
}

// The event's own time (and, on Wayland, the serial GDK keeps from it) is
// what makes the compositor accept the drag.
gboolean on_grip_press(GtkWidget* widget, GdkEventButton* press, gpointer window) {
  const Grip* grip = grip_of(widget);
  if (!grip || press->type != GDK_BUTTON_PRESS || press->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(window), grip->edge, static_cast<gint>(press->button),
                               static_cast<gint>(press->x_root), static_cast<gint>(press->y_root), press->time);
  return TRUE;
}

void on_grip_realize(GtkWidget* widget, gpointer) {
  const Grip* grip = grip_of(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!grip || !gdk) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), grip->cursor);
  gdk_window_set_cursor(gdk, cursor);
  if (cursor) g_object_unref(cursor);
}

bool grips_wanted(GtkWindow* window) {
  if (!gtk_window_get_resizable(window)) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return true;
  constexpr int fixed = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  return (gdk_window_get_state(gdk) & fixed) == 0;
}

void update_grips(GtkWindow* window, GtkWidget* overlay) {
  bool wanted = grips_wanted(window);
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* it = children; it; it = it->next) {
    auto* child = static_cast<GtkWidget*>(it->data);
    if (grip_of(child)) gtk_widget_set_visible(child, wanted);
  }
  g_list_free(children);
}

}  // namespace

GtkWidget* wrap_with_resize_grips(GtkWindow* window, GtkWidget* content) {
  const ResizeBorder border;  // logical pixels: GTK scales them for the monitor
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Grip& grip : grips) {
    GtkWidget* box = gtk_event_box_new();
    g_object_set_data(G_OBJECT(box), grip_key, const_cast<Grip*>(&grip));
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, grip.halign);
    gtk_widget_set_valign(box, grip.valign);
    int along = grip.corner ? static_cast<int>(border.corner) : -1;
    int across = static_cast<int>(border.thickness);
    bool horizontal = grip.valign != GTK_ALIGN_FILL;  // a top or bottom strip
    if (grip.corner)
      gtk_widget_set_size_request(box, along, along);
    else
      gtk_widget_set_size_request(box, horizontal ? -1 : across, horizontal ? across : -1);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_grip_press), window);
    g_signal_connect(box, "realize", G_CALLBACK(on_grip_realize), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    gtk_widget_show(box);
  }
  // Corners are whole squares of the corner length: a few pixels of page
  // inside each corner resize instead of clicking, as with most frames.
  g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState*, gpointer o) {
                     update_grips(GTK_WINDOW(w), GTK_WIDGET(o));
                     return FALSE;
                   }),
                   overlay);
  g_signal_connect(window, "notify::resizable",
                   G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer o) { update_grips(GTK_WINDOW(w), GTK_WIDGET(o)); }),
                   overlay);
  gtk_widget_show(overlay);
  return overlay;
}

void set_minimum_size(GtkWindow* window, int width, int height) {
  if (width <= 0 && height <= 0) return;
  GdkGeometry hints{};
  hints.min_width = width > 0 ? width : 1;
  hints.min_height = height > 0 ? height : 1;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace ostrel::platform::gtk
