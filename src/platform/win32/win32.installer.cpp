// The updater's installer launch on Windows: the shell opens the installer,
// then this process ends so that the installer can replace the program.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "tray-base/updater/installer_launcher.h"
#include "win32.command_line.h"
#include "win32.pre_exit.h"
#include "win32.strings.h"

namespace ostrel::updater {
namespace {

using platform::win32::last_error_text;
using platform::win32::widen;

[[noreturn]] void end_process() {
  std::fflush(nullptr);
  ExitProcess(0);
}

class Win32InstallerLauncher : public InstallerLauncher {
 public:
  Result<std::filesystem::path> current_executable() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return make_error("current executable: " + last_error_text());
      if (n < path.size()) {
        path.resize(n);
        return std::filesystem::path(path);
      }
      path.resize(path.size() * 2);
    }
  }

  Status launch_and_exit(const InstallerCommand& command) override {
    platform::win32::run_pre_exit_cleanup();
    // The result is not inspected: the installer replaces this process, and
    // a failed start must not leave a quitting program half alive.
    ShellExecuteW(nullptr, L"open", widen(command.program).c_str(), widen(command.parameters).c_str(), nullptr,
                  SW_SHOWNORMAL);
    end_process();
  }

  Status restart(const std::vector<std::string>& args) override {
    auto exe = current_executable();
    if (!exe) return exe.error();
    std::wstring line = platform::win32::quote_argument(exe->wstring());
    for (const auto& arg : args) line += L" " + platform::win32::quote_argument(widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe->wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
      return make_error("restart: " + last_error_text());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    platform::win32::run_pre_exit_cleanup();
    end_process();
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_default_installer_launcher() {
  return std::make_unique<Win32InstallerLauncher>();
}

}  // namespace ostrel::updater
