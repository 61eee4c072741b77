// Follows the desktop's colour scheme: the XDG desktop portal's appearance
// setting, read at start and followed live. Web views follow GTK's dark
// preference, so setting it switches the pages' prefers-color-scheme.
#pragma once

namespace ostrel::platform::gtk {

// Once per process, on the UI thread after GTK is initialised. Without a
// session bus or a portal, GTK's own preference stays as it is.
void follow_desktop_color_scheme();

}  // namespace ostrel::platform::gtk
