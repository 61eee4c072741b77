// What the main web view may do: every navigation and new-window request
// passes here. The page's window-control bar reaches the native side by
// navigating to a reserved path, which is cancelled and turned into a
// window operation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chrome_action.h"
#include "platform/app.h"
#include "service_hosts.h"
#include "shell.h"
#include "start_address.h"
#include "url.h"

namespace ostrel::base {

// `start` is a copy of the current start address.
void run_chrome_action(platform::App& app, Shell& shell, ChromeAction action, const Url& start);

// Only web and mail/phone addresses go to the system: a page must not be able
// to start local programs or open local files through the shell.
bool may_open_externally(const Url& url);

// What the main window does with an address it is sent to, by its scheme:
// web addresses (and the page's own object data, and our start page) are
// followed, a mailto: link opens the service's compose page, and anything
// else (about:blank, data:, file:, other programs' schemes) is refused so
// that the mail page stays instead of an engine error page.
enum class MainNavigation { follow, compose, refuse };
MainNavigation main_navigation_kind(std::string_view url);

platform::NavigationDecision handle_navigation(platform::App& app, Shell& shell,
                                               const std::shared_ptr<StartAddress>& start, const std::string& url);
// A bar press that the backend caught before any navigation (so no request
// leaves for the reserved path): the same actions, by name.
void handle_chrome_press(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                         const std::string& name);
// A bar press the page's script sent as a message from the main frame whose
// document is at `source`: acted on only for the service's pages and the
// application's own, and only for one of the four action names, so a page
// can ask for nothing it could not ask for through the reserved path.
void handle_chrome_message(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                           const std::string& source, const std::string& name);
void handle_new_window(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                       const std::string& url);

}  // namespace ostrel::base
