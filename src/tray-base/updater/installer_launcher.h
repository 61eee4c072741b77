// The updater's hand-over seam: how a verified package reaches the system.
// On Windows (the Windows backend provides it) the installer is opened
// through the shell and the process then ends so that the installer can
// replace the program. On Linux the package goes to the desktop's package
// installer and the program keeps running; nothing is installed with
// elevated rights by the program itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer_command.h"
#include "core/result.h"

namespace ostrel::tray_base::updater {

inline constexpr std::string_view install_unsupported =
    "installing updates is only supported on Windows; the package was downloaded and verified";
inline constexpr std::string_view open_package_unsupported = "Debian packages are installed on Linux only";

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // The running program's file; its folder is where updates belong.
  virtual Result<std::filesystem::path> current_executable() = 0;
  // Starts the installer; an error when it did not start (blocked, missing,
  // refused). The process goes on either way.
  virtual Status launch(const InstallerCommand& command) = 0;
  // After a started installer: the pre-exit clean-up, then the end of the
  // process with status 0. Returns only where a test stands in for it.
  virtual void exit_for_installer() = 0;
  // Hands the package to the desktop's default handler for it (found as
  // `xdg-open`, else `gio open`, on PATH) and returns once it has taken it.
  virtual Status open_package(const std::filesystem::path& package) = 0;
};

std::unique_ptr<InstallerLauncher> make_default_installer_launcher();

}  // namespace ostrel::tray_base::updater
