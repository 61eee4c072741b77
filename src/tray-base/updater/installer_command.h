// The Windows installer command lines for NSIS and MSI packages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::tray_base::updater {

enum class InstallMode { basic_ui, quiet, passive };
enum class InstallerKind { nsis, msi };

// "basicUi", "quiet", "passive"; anything else is nullopt.
std::optional<InstallMode> parse_install_mode(std::string_view text);

struct InstallerCommand {
  std::string program;     // file to open
  std::string parameters;  // one string, arguments joined with single spaces
};

struct InstallerInputs {
  InstallerKind kind = InstallerKind::nsis;
  std::filesystem::path package;  // the written .exe or .msi
  InstallMode mode = InstallMode::passive;
  std::vector<std::string> app_args;        // without the program path
  std::vector<std::string> installer_args;  // configured, passed verbatim
  std::optional<std::string> system_root;   // SYSTEMROOT, when set
};

InstallerCommand build_installer_command(const InstallerInputs& in);

// Quotes one argument the way the Windows C runtime splits a command line,
// when it holds a blank or a double quote; otherwise returns it unchanged.
std::string quote_windows_arg(std::string_view arg);

}  // namespace ostrel::tray_base::updater
