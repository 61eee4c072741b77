#pragma once

#include <string>

namespace ostrel::base {

// What identifies the shell: fixed at entry, never changed.
struct ShellConfig {
  std::string display_name;
  std::string start_url;
};

}  // namespace ostrel::base
