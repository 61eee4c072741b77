#include "command_line.h"

#include <algorithm>

#include "platform/translation.h"
#include "tray-base/window_state.h"

namespace ostrel::app {
namespace {

constexpr std::string_view mailto_scheme = "mailto:";
// Error texts quote at most this much of an argument.
constexpr std::size_t shown_limit = 60;

// URL schemes are case-insensitive; the URL itself is kept as given.
bool is_mailto(std::string_view arg) {
  if (arg.size() < mailto_scheme.size()) return false;
  for (std::size_t i = 0; i < mailto_scheme.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != mailto_scheme[i]) return false;
  }
  return true;
}

// An argument shown in an error: on one line, and short.
std::string shown(std::string_view arg) {
  std::string out = "'";
  for (std::size_t i = 0; i < arg.size() && i < shown_limit; ++i) {
    auto c = static_cast<unsigned char>(arg[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : arg[i];
  }
  if (arg.size() > shown_limit) out += "...";
  return out + "'";
}

}  // namespace

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == tray_base::start_hidden_argument) {
      line.start_minimised = true;
    } else if (arg == "--version") {
      line.show_version = true;
    } else if (arg == "--help") {
      line.show_help = true;
    } else if (is_mailto(arg)) {
      if (line.mailto) return make_error(ErrorKind::invalid_input, "more than one mailto URL: " + shown(arg));
      line.mailto = arg;
    } else if (!arg.empty() && arg[0] == '-') {
      return make_error(ErrorKind::invalid_input, "unknown option " + shown(arg));
    } else {
      return make_error(ErrorKind::invalid_input, "unexpected argument " + shown(arg));
    }
  }
  return line;
}

std::string version_text(std::string_view product_name, std::string_view version) {
  return std::string(product_name) + " " + std::string(version) + "\n";
}

std::string help_text(std::string_view program_name) {
  using platform::translate;
  // Option names stay as typed; what they do is in the user's language.
  struct Option {
    std::string_view spelled;
    std::string description;
  };
  const Option options[] = {
      {"--start-minimised", translate("keep the window hidden in the tray at start")},
      {"mailto:ADDRESS", translate("a mailto URL to write to (as a desktop passes it)")},
      {"--version", translate("print the name and version, then exit")},
      {"--help", translate("print this help, then exit")},
  };
  std::string text = translate("Usage: {program} [--start-minimised] [mailto:ADDRESS]", {{"program", program_name}});
  text += "\n\n";
  for (const auto& option : options) {
    std::string spelled(option.spelled);
    spelled.resize(std::max<std::size_t>(spelled.size() + 2, 19), ' ');
    text += "  " + spelled + option.description + "\n";
  }
  text += "\n" + translate("A second launch brings the running window forward.") + "\n";
  return text;
}

}  // namespace ostrel::app
