// Images built into the program as GdkPixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace ostrel::platform::gtk {

// A new reference, or nullptr when the bytes are no PNG.
GdkPixbuf* pixbuf_from_png(const std::string& png);

// The icon with the unread badge drawn into its lower right corner (a new
// reference); a plain new reference when `text` is empty.
GdkPixbuf* pixbuf_with_badge(GdkPixbuf* icon, const std::string& text);

}  // namespace ostrel::platform::gtk
