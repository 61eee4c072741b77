#include "installer_command.h"

namespace ostrel::tray_base::updater {
namespace {

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Inside a double-quoted MSI property value a literal '"' is written '""'.
// Each argument is first quoted for the relaunched program's own command
// line (blanks and quotes need it), then its quotes are doubled for MSI:
//   a b   ->  ""a b""
//   a"b   ->  ""a\""b""
std::string launch_app_args(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out += ' ';
    for (char c : quote_windows_arg(arg)) {
      out += c;
      if (c == '"') out += '"';
    }
  }
  return out;
}

}  // namespace

std::optional<InstallMode> parse_install_mode(std::string_view text) {
  if (text == "basicUi") return InstallMode::basic_ui;
  if (text == "quiet") return InstallMode::quiet;
  if (text == "passive") return InstallMode::passive;
  return std::nullopt;
}

std::string quote_windows_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they precede a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

InstallerCommand build_installer_command(const InstallerInputs& in) {
  std::vector<std::string> args;
  InstallerCommand cmd;
  if (in.kind == InstallerKind::nsis) {
    cmd.program = path_text(in.package);
    if (in.mode == InstallMode::passive)
      args = {"/P", "/R"};
    else if (in.mode == InstallMode::quiet)
      args = {"/S", "/R"};
    args.push_back("/UPDATE");
    args.push_back("/ARGS");
    // Quoted so that an argument with a blank reaches the relaunched copy whole.
    for (const auto& a : in.app_args) args.push_back(quote_windows_arg(a));
    args.insert(args.end(), in.installer_args.begin(), in.installer_args.end());
  } else {
    cmd.program = in.system_root ? *in.system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
    args.push_back("/i");
    args.push_back(quote_windows_arg(path_text(in.package)));
    args.push_back(in.mode == InstallMode::passive ? "/passive" : in.mode == InstallMode::quiet ? "/quiet" : "/qb+");
    args.push_back("/promptrestart");
    args.insert(args.end(), in.installer_args.begin(), in.installer_args.end());
    args.push_back("AUTOLAUNCHAPP=True");
    args.push_back("LAUNCHAPPARGS=\"" + launch_app_args(in.app_args) + "\"");
  }
  cmd.parameters = join(args);
  return cmd;
}

}  // namespace ostrel::tray_base::updater
