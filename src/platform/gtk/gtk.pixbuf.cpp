#include "gtk.pixbuf.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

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

namespace {

// The number's face: bold and, where the font has it, narrow, so that three
// characters fit beside each other at panel sizes.
PangoLayout* badge_text_layout(cairo_t* cr, const std::string& text, double font_px) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold Condensed");
  pango_font_description_set_absolute_size(font, font_px * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // Grey smoothing (colour fringes would show on the red), outlines fitted
  // to whole pixels, so that small digits keep their strokes apart.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout);
  pango_layout_set_text(layout, text.c_str(), -1);
  // A tenth of the size between characters: at panel sizes the narrow face's
  // own gap is less than a pixel, and "99" would run together.
  PangoAttrList* spacing = pango_attr_list_new();
  pango_attr_list_insert(spacing, pango_attr_letter_spacing_new(static_cast<int>(font_px * 0.1 * PANGO_SCALE)));
  pango_layout_set_attributes(layout, spacing);
  pango_attr_list_unref(spacing);
  return layout;
}

}  // namespace

GdkPixbuf* pixbuf_with_badge(GdkPixbuf* icon, const std::string& text) {
  if (!icon) return nullptr;
  if (text.empty()) return GDK_PIXBUF(g_object_ref(icon));
  int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
  int size = std::min(width, height);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, icon, 0, 0);
  cairo_paint(cr);

  // How wide this font draws the text, for the badge to fit it.
  constexpr double probe_px = 100;
  PangoLayout* probe = badge_text_layout(cr, text, probe_px);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(probe, &ink, nullptr);
  g_object_unref(probe);
  auto layout = badge_layout(size, text, ink.width / probe_px);

  double r = layout.height / 2;
  double x = layout.x + (width - size), y = layout.y + (height - size);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + layout.width - r, y + r, r, -G_PI / 2, G_PI / 2);
  cairo_arc(cr, x + r, y + r, r, G_PI / 2, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.85, 0.11, 0.14);
  cairo_fill(cr);

  PangoLayout* number = badge_text_layout(cr, text, layout.font_px);
  pango_layout_get_pixel_extents(number, &ink, nullptr);
  // Centred on whole pixels: a glyph between two pixel rows is drawn grey in both.
  cairo_move_to(cr, std::round(x + (layout.width - ink.width) / 2 - ink.x),
                std::round(y + (layout.height - ink.height) / 2 - ink.y));
  cairo_set_source_rgb(cr, 1, 1, 1);
  pango_cairo_show_layout(cr, number);
  g_object_unref(number);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  GdkPixbuf* out = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  cairo_surface_destroy(surface);
  return out;
}

// Panels ask for these sizes (and their doubles on HiDPI screens). Each is
// drawn from the large icon with a proper filter, so that no host has to
// scale a single bitmap itself, which is what makes tray icons blurry.
constexpr int icon_sizes[] = {16, 22, 24, 32, 48, 64};

std::vector<GObjectPtr<GdkPixbuf>> icon_sizes_with_badge(const std::string& png, const std::string& badge) {
  std::vector<GObjectPtr<GdkPixbuf>> out;
  GObjectPtr<GdkPixbuf> plain(pixbuf_from_png(png));
  if (!plain) return out;
  int source = std::max(gdk_pixbuf_get_width(plain.get()), gdk_pixbuf_get_height(plain.get()));
  for (int size : icon_sizes) {
    if (size >= source) break;
    GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(plain.get(), size, size, GDK_INTERP_HYPER));
    if (scaled) out.emplace_back(pixbuf_with_badge(scaled.get(), badge));
  }
  out.emplace_back(pixbuf_with_badge(plain.get(), badge));
  return out;
}

}  // namespace ostrel::platform::gtk
