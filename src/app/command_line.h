// The program's command line: what a launch asks for, read before anything
// of the desktop (display, session bus, single instance) is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::app {

// Exit status of a command line the program does not understand.
inline constexpr int usage_error_status = 2;

struct CommandLine {
  bool start_minimised = false;
  std::optional<std::string> mailto;  // a "mailto:" URL, exactly as given
  bool show_version = false;
  bool show_help = false;
};

// `args` is the whole command line, program first. Error: one line naming
// the argument that is not understood.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

// "Ostrel Mail 2.0.7" and a newline.
std::string version_text(std::string_view product_name, std::string_view version);

// The usage and the options, one per line.
std::string help_text(std::string_view program_name);

}  // namespace ostrel::app
