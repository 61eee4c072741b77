// Where the main window is: while its page is on a site that is neither the
// service nor a sign-in host, the chrome bar names that site and offers the
// way back to the mail and into the browser.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/app.h"

namespace ostrel::base {

// The main frame's address, as its last page load reported it.
struct SiteState {
  std::mutex mutex;
  std::string page_url;
};

// The host to name on the bar for a main-frame address: nothing for the
// service, the sign-in hosts, our own start page and anything not on the web.
std::optional<std::string> foreign_site_host(const std::string& url);

// The script that tells the page's bar which site it is on (nothing: home).
// The host came from the page and is handed over as a JSON string.
std::string site_bar_script(const std::optional<std::string>& host);

// Page-load hook of the main window (UI thread): remembers the address and
// updates the bar.
void show_site_on_bar(platform::Window& window, SiteState& site, const std::string& url);

// Whether `source` is on the foreign site the main window shows, whose bar
// names it and offers its buttons there (scheme and host alike).
bool is_foreign_page_shown(SiteState& site, const std::string& source);

// The page the main window shows, if it is a foreign site's: the address
// "open in browser" hands to the desktop.
std::optional<std::string> foreign_page_url(SiteState& site);

}  // namespace ostrel::base
