#include "gtk.autostart_entry.h"

namespace ostrel::platform::gtk {
namespace {

bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// One Exec argument: quoted when it holds a reserved character, with the
// quoting escapes first and the string-value escape of backslashes on top.
// "%" starts a field code, so it is doubled.
std::string exec_argument(std::string_view arg) {
  static constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`=";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$')) {
      out += '\\';
      out += c;
    } else if (c == '\\') {
      out += quote ? "\\\\\\\\" : "\\\\";
    } else {
      out += c;
    }
  }
  if (quote) out += '"';
  return out;
}

}  // namespace

Result<std::string> autostart_entry(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& args) {
  if (program.empty()) return make_error(ErrorKind::invalid_input, "autostart: no program path");
  if (has_control(name) || has_control(program))
    return make_error(ErrorKind::invalid_input, "autostart: control character in entry");
  std::string exec = exec_argument(program);
  for (auto& arg : args) {
    if (has_control(arg)) return make_error(ErrorKind::invalid_input, "autostart: control character in argument");
    exec += ' ';
    exec += exec_argument(arg);
  }
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(name) + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::string running_program_path(std::string_view exe_link) {
  static constexpr std::string_view deleted = " (deleted)";
  if (exe_link.size() > deleted.size() && exe_link.substr(exe_link.size() - deleted.size()) == deleted)
    exe_link.remove_suffix(deleted.size());
  return std::string(exe_link);
}

}  // namespace ostrel::platform::gtk
