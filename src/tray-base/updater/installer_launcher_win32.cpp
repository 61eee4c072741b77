// The updater's installer launch on Windows: the shell opens the installer
// and, only once it has started, this process ends so that the installer can
// replace the program. A start that fails leaves the program running.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "installer_launcher.h"
#include "core/program_path.h"
#include "core/windows_text.h"

namespace ostrel::tray_base::updater {
namespace {

using ostrel::last_error_text;
using ostrel::widen;

[[noreturn]] void end_process() {
  std::fflush(nullptr);
  ExitProcess(0);
}

class Win32InstallerLauncher : public InstallerLauncher {
 public:
  Result<std::filesystem::path> current_executable() override { return ostrel::current_executable(); }

  Status launch(const InstallerCommand& command) override {
    std::wstring program = widen(command.program), parameters = widen(command.parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No message box of the shell's own: a failure becomes the update's
    // failure dialog, and the program goes on.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // The shell may hand the file to a handler that is a COM object: the
    // calling thread (the updater's own) needs an apartment for it.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    BOOL started = ShellExecuteExW(&info);
    DWORD code = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started) {
      // The user said no to the elevation prompt.
      auto kind = code == ERROR_CANCELLED ? ErrorKind::cancelled : ErrorKind::platform;
      return make_error(kind, "start the installer: " + last_error_text(code));
    }
    if (info.hProcess) CloseHandle(info.hProcess);
    return {};
  }

  void exit_for_installer() override { end_process(); }

  Status open_package(const std::filesystem::path&) override {
    return make_error(ErrorKind::unavailable, std::string(open_package_unsupported));
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_default_installer_launcher() {
  return std::make_unique<Win32InstallerLauncher>();
}

}  // namespace ostrel::tray_base::updater
