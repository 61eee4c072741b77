// The application origin on WebKitGTK: a URI scheme of our own, answered
// from memory: the start page and the pages the layers above make.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/types.h"

namespace ostrel::platform::gtk {

// Registers the scheme on `context` (once per context). It counts as secure,
// so the page is a secure context, and as display-isolated: pages of other
// schemes (the service's) can neither frame it nor navigate to it.
void serve_app_scheme(WebKitWebContext* context, std::string start_page_html, AppPageMaker pages);

}  // namespace ostrel::platform::gtk
