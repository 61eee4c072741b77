// The unread badge as the tray shows it: drawn into the program's own icon at
// the sizes panels use, read back pixel by pixel. What is measured holds for
// any sans-serif font: the number stays inside the icon and its badge, its
// glyphs stand apart, it contrasts with the badge, and most of the icon is
// still the icon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <queue>
#include <string>
#include <vector>

#include "platform/gtk/gtk.pixbuf.h"

namespace ostrel::platform::gtk {
namespace {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

struct Image {
  int size = 0;
  std::vector<Rgba> px;
  const Rgba& at(int x, int y) const { return px[static_cast<std::size_t>(y) * size + x]; }
};

Image read(GdkPixbuf* pixbuf) {
  Image image;
  image.size = gdk_pixbuf_get_width(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < image.size; ++y) {
    for (int x = 0; x < image.size; ++x) {
      const guchar* p = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
      image.px.push_back({p[0], p[1], p[2], channels == 4 ? p[3] : 255});
    }
  }
  return image;
}

GdkPixbuf* program_icon(int size) {
  std::ifstream in(OSTREL_ICON_PNG, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), {});
  GdkPixbuf* full = pixbuf_from_png(png);
  if (!full) return nullptr;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_HYPER);
  g_object_unref(full);
  return scaled;
}

// A plain square of the icon's size with nothing white in it: where the
// number alone is white.
GdkPixbuf* solid_icon(int size) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(pixbuf, 0x2050c0ff);
  return pixbuf;
}

// Ink: a pixel nearer the number's white than the badge's red. Core: one the
// number covers whole.
bool is_text(const Rgba& p) { return p.a > 200 && p.r > 200 && p.g > 140 && p.b > 140; }
bool is_core(const Rgba& p) { return p.a > 200 && p.r > 235 && p.g > 235 && p.b > 235; }

// Relative luminance and contrast ratio of two colours (WCAG 2).
double luminance(double r, double g, double b) {
  auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// Groups of text pixels that touch (sideways or corner to corner).
int glyph_blobs(const Image& image) {
  std::vector<bool> seen(image.px.size(), false);
  int blobs = 0;
  for (int start = 0; start < static_cast<int>(image.px.size()); ++start) {
    if (seen[start] || !is_text(image.px[start])) continue;
    ++blobs;
    std::queue<int> todo;
    todo.push(start);
    seen[start] = true;
    while (!todo.empty()) {
      int i = todo.front();
      todo.pop();
      int x = i % image.size, y = i / image.size;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= image.size || ny >= image.size) continue;
          int j = ny * image.size + nx;
          if (!seen[j] && is_text(image.px[j])) {
            seen[j] = true;
            todo.push(j);
          }
        }
      }
    }
  }
  return blobs;
}

struct Seen {
  int text_left = 1 << 20, text_top = 1 << 20, text_right = -1, text_bottom = -1;
  int text_pixels = 0, core_pixels = 0;
  double contrast = 0;
  double icon_kept = 0;  // of the plain icon's visible pixels, the share left as they were
  int blobs = 0;
};

Seen look(const Image& plain, const Image& badged) {
  Seen s;
  double tr = 0, tg = 0, tb = 0, br = 0, bg = 0, bb = 0;
  int badge_pixels = 0, visible = 0, kept = 0;
  for (int y = 0; y < badged.size; ++y) {
    for (int x = 0; x < badged.size; ++x) {
      const Rgba& p = badged.at(x, y);
      const Rgba& q = plain.at(x, y);
      if (q.a > 128) {
        ++visible;
        if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a) <= 8) ++kept;
      }
      if (is_core(p) && !is_core(q)) {
        ++s.core_pixels;
        tr += p.r, tg += p.g, tb += p.b;
      }
      if (is_text(p) && !is_text(q)) {
        ++s.text_pixels;
        s.text_left = std::min(s.text_left, x), s.text_right = std::max(s.text_right, x);
        s.text_top = std::min(s.text_top, y), s.text_bottom = std::max(s.text_bottom, y);
      } else if (p.a > 200 && p.r > 150 && p.g < 90 && p.b < 90) {
        ++badge_pixels;
        br += p.r, bg += p.g, bb += p.b;
      }
    }
  }
  if (s.core_pixels && badge_pixels) {
    double lt = luminance(tr / s.core_pixels, tg / s.core_pixels, tb / s.core_pixels);
    double lb = luminance(br / badge_pixels, bg / badge_pixels, bb / badge_pixels);
    s.contrast = (std::max(lt, lb) + 0.05) / (std::min(lt, lb) + 0.05);
  }
  s.icon_kept = visible ? static_cast<double>(kept) / visible : 0;
  s.blobs = glyph_blobs(badged);
  return s;
}

TEST(BadgeRender, TheNumberIsLegibleAndTheIconRecognisableAtPanelSizes) {
  for (int size : {22, 24, 32, 48}) {
    GdkPixbuf* icon_pixbuf = program_icon(size);
    ASSERT_NE(icon_pixbuf, nullptr) << "no icon at " << OSTREL_ICON_PNG;
    GdkPixbuf* solid_pixbuf = solid_icon(size);
    Image icon = read(icon_pixbuf), solid = read(solid_pixbuf);
    for (std::string text : {"7", "42", "99+"}) {
      const std::string where = std::to_string(size) + " px, \"" + text + "\"";
      GdkPixbuf* on_solid = pixbuf_with_badge(solid_pixbuf, text);
      GdkPixbuf* on_icon = pixbuf_with_badge(icon_pixbuf, text);
      ASSERT_TRUE(on_solid && on_icon);
      Image badged = read(on_solid);
      ASSERT_EQ(badged.size, size);
      Seen s = look(solid, badged);
      ASSERT_GT(s.text_pixels, 0) << where << ": no number drawn";
      // Every glyph whole, inside the icon, with badge around it.
      EXPECT_GE(s.text_left, 1) << where;
      EXPECT_GE(s.text_top, size / 3) << where << ": the number stays in the lower part";
      EXPECT_LE(s.text_right, size - 2) << where;
      EXPECT_LE(s.text_bottom, size - 2) << where;
      // Tall enough to read, and one shape per character: no run-together blob.
      EXPECT_GE(s.text_bottom - s.text_top + 1, size * 0.25) << where;
      EXPECT_EQ(s.blobs, static_cast<int>(text.size())) << where << ": glyphs touch";
      // Strokes the number covers whole, as far from the badge's red as text from its ground should be.
      EXPECT_GE(s.core_pixels, static_cast<int>(text.size()) * 3) << where << ": only blurred strokes";
      EXPECT_GE(s.contrast, 4.5) << where;
      // The icon stays the icon: most of it untouched.
      const double kept = look(icon, read(on_icon)).icon_kept;
      EXPECT_GE(kept, 0.55) << where;
      std::printf("%s: number %d x %d px, %d shapes, contrast %.1f, icon kept %.0f%%\n", where.c_str(),
                  s.text_right - s.text_left + 1, s.text_bottom - s.text_top + 1, s.blobs, s.contrast, kept * 100);
      if (const char* dump = g_getenv("OSTREL_BADGE_DUMP")) {
        std::string name = std::string(dump) + "/" + std::to_string(size) + "-" + std::to_string(text.size()) + ".png";
        gdk_pixbuf_save(on_icon, name.c_str(), "png", nullptr, nullptr);
      }
      g_object_unref(on_solid);
      g_object_unref(on_icon);
    }
    g_object_unref(solid_pixbuf);
    g_object_unref(icon_pixbuf);
  }
}

TEST(BadgeRender, TheTrayDrawsEachSizeItselfInsteadOfShrinkingTheLargest) {
  // The 24 px entry of the tray's pixmaps is the same as a badge drawn at 24 px.
  std::ifstream in(OSTREL_ICON_PNG, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), {});
  auto sizes = icon_sizes_with_badge(png, "99+");
  GdkPixbuf* plain = program_icon(24);
  ASSERT_NE(plain, nullptr);
  GdkPixbuf* solid = solid_icon(24);
  GdkPixbuf* solid_badged = pixbuf_with_badge(solid, "99+");
  EXPECT_EQ(look(read(solid), read(solid_badged)).blobs, 3);
  g_object_unref(solid_badged);
  g_object_unref(solid);
  GdkPixbuf* direct = pixbuf_with_badge(plain, "99+");
  bool found = false;
  for (auto& entry : sizes) {
    if (gdk_pixbuf_get_width(entry.get()) != 24) continue;
    found = true;
    Image a = read(entry.get()), b = read(direct);
    int differing = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i)
      differing += std::abs(a.px[i].r - b.px[i].r) + std::abs(a.px[i].g - b.px[i].g) > 16;
    EXPECT_EQ(differing, 0) << "the 24 px entry is not drawn at 24 px";
  }
  EXPECT_TRUE(found) << "no 24 px entry";
  g_object_unref(direct);
  g_object_unref(plain);
}

}  // namespace
}  // namespace ostrel::platform::gtk
