#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace ostrel::base {

// What identifies the shell: fixed at entry, never changed.
struct ShellConfig {
  std::string display_name;
  std::string start_url;
  std::string identifier;       // names the application's data folder
  platform::Icon default_icon;  // window and tray
  std::string start_page_html;  // the main window's first content
  // Off in distribution packages: no update checks, no "Check for Updates".
  bool self_updater = true;
  // The mailto: URL this launch's command line asked for.
  std::optional<std::string> mailto;
  // The mailto: URL of a later launch's command line, handed over to this
  // one; read by the same parser as this launch's.
  std::function<std::optional<std::string>(const std::vector<std::string>& args)> mailto_of;
};

}  // namespace ostrel::base
