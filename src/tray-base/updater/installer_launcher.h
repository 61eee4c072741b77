// The updater's "launch the installer and end the process" seam. On Windows
// (the Windows backend provides it) the launch runs the pre-exit clean-up,
// opens the program through the shell and ends the process with status 0,
// so it does not return. Elsewhere there is no installer to start and the
// launch fails with kInstallUnsupported.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer_command.h"
#include "platform/result.h"

namespace ostrel::updater {

inline constexpr std::string_view kInstallUnsupported =
    "installing updates is only supported on Windows; the package was downloaded and verified";

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // The running program's file; its folder is where updates belong.
  virtual Result<std::filesystem::path> current_executable() = 0;
  virtual Status launch_and_exit(const InstallerCommand& command) = 0;
  // Starts the same executable with `args` (without the program path) and
  // ends this process.
  virtual Status restart(const std::vector<std::string>& args) = 0;
};

std::unique_ptr<InstallerLauncher> make_default_installer_launcher();

}  // namespace ostrel::updater
