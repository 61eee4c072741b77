#include "gtk.pixbuf.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <algorithm>

#include "../badge.h"
#include "gtk.util.h"

namespace ostrel::platform::gtk {

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

GdkPixbuf* pixbuf_with_badge(GdkPixbuf* icon, const std::string& text) {
  if (!icon) return nullptr;
  if (text.empty()) return GDK_PIXBUF(g_object_ref(icon));
  int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
  int size = std::min(width, height);
  auto layout = badge_layout(size, text);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, icon, 0, 0);
  cairo_paint(cr);

  double r = layout.height / 2;
  double x = layout.x + (width - size), y = layout.y + (height - size);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + layout.width - r, y + r, r, -G_PI / 2, G_PI / 2);
  cairo_arc(cr, x + r, y + r, r, G_PI / 2, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.85, 0.11, 0.14);
  cairo_fill(cr);

  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, layout.font_px);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x + (layout.width - extents.width) / 2 - extents.x_bearing,
                y + (layout.height - extents.height) / 2 - extents.y_bearing);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  GdkPixbuf* out = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace ostrel::platform::gtk
