// The page's web notifications on the desktop's notification service:
// origins granted at start, every permission request denied, each shown
// notification's click and close reported back to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "../types.h"

namespace ostrel::platform::gtk {

class GtkBackend;

// `options` belongs to the window and is read only while `alive` holds.
void connect_web_notifications(GtkBackend& backend, WebKitWebContext* context, WebKitWebView* view,
                               const WindowOptions* options, std::shared_ptr<bool> alive);

}  // namespace ostrel::platform::gtk
