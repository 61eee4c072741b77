// Shortcut keys and Ctrl+wheel of a web window, translated for the portable
// handlers of its options.
#pragma once

namespace ostrel::platform::gtk {

class GtkWebWindow;

// Keys reach the handler only after the page has had them: WebKit sends
// each key to the page first and dispatches it again, for the widget tree,
// only when the page did not handle it (a handler that prevented the
// default counts as handled). So a handler connected after WebKit's own
// sees exactly the keys the page left alone. Ctrl+wheel zooms before the
// page scrolls. Disconnected with the window's other handlers.
void connect_shortcuts(GtkWebWindow& window);

}  // namespace ostrel::platform::gtk
