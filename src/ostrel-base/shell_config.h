#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::base {

// What identifies the shell: fixed at entry, never changed.
struct ShellConfig {
  std::string display_name;
  std::string start_url;
  // The mailto: URL this launch's command line asked for.
  std::optional<std::string> mailto;
  // The mailto: URL of a later launch's command line, handed over to this
  // one; read by the same parser as this launch's.
  std::function<std::optional<std::string>(const std::vector<std::string>& args)> mailto_of;
};

}  // namespace ostrel::base
