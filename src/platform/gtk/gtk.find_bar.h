// The find bar over the web view: a search entry, the match count, previous,
// next and close, searching through WebKit's find controller.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../types.h"

namespace ostrel::platform::gtk {

class FindBar;

// Puts `view` into an overlay with a hidden find bar `top_margin` pixels
// below the window's top edge (under the page's own bar). Returns the
// overlay, which owns the bar; `bar` receives it.
GtkWidget* wrap_with_find_bar(WebKitWebView* view, int top_margin, FindBar** bar);

// UI thread.
void run_find_step(FindBar& bar, FindStep step);

}  // namespace ostrel::platform::gtk
