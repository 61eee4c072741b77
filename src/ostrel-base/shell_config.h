#pragma once

#include <string>

#include "platform/types.h"

namespace ostrel::base {

// What identifies the shell: fixed at entry, never changed.
struct ShellConfig {
  std::string display_name;
  std::string start_url;
  std::string identifier;        // names the application's data folder
  platform::Icon default_icon;   // window and tray
  std::string start_page_html;   // the main window's first content
};

}  // namespace ostrel::base
