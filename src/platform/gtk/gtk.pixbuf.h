// Images built into the program as GdkPixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "gtk.util.h"

namespace ostrel::platform::gtk {

// A new reference, or nullptr when the bytes are no PNG.
GdkPixbuf* pixbuf_from_png(const std::string& png);

// The icon with the unread badge drawn into its lower right corner (a new
// reference); a plain new reference when `text` is empty.
GdkPixbuf* pixbuf_with_badge(GdkPixbuf* icon, const std::string& text);

// The icon at the sizes panels ask for (16 to 64 pixels, below its own) and
// at its own, each scaled plain and given the badge at that size, so that
// the number is drawn for the pixels it gets rather than shrunk with the icon.
std::vector<GObjectPtr<GdkPixbuf>> icon_sizes_with_badge(const std::string& png, const std::string& badge);

}  // namespace ostrel::platform::gtk
