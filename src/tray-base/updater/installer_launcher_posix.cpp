// Outside Windows a verified package goes to the desktop's default handler
// for it: the same opener a file manager uses, which brings up the desktop's
// package installer. The program itself installs nothing.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "installer_launcher.h"
#include "core/diag_log.h"
#include "core/program_path.h"
#include "core/thread.h"
#include "core/timing.h"

extern char** environ;

namespace ostrel::tray_base::updater {
namespace {

// How long the opener may take to hand the file on. Openers return once the
// handler has it; one that is still running by then has it too.
constexpr auto opener_poll = std::chrono::milliseconds(50);
constexpr int opener_polls = 400;

// Starts `argv[0]` found on PATH; the file is one argument of its own, never
// seen by a shell.
Result<pid_t> spawn(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  if (rc != 0) return make_error(ErrorKind::platform, argv[0] + ": " + std::strerror(rc));
  return pid;
}

class PosixInstallerLauncher : public InstallerLauncher {
 public:
  Result<std::filesystem::path> current_executable() override { return ostrel::current_executable(); }

  Status launch(const InstallerCommand&) override {
    return make_error(ErrorKind::unavailable, std::string(install_unsupported));
  }

  void exit_for_installer() override {}

  Status open_package(const std::filesystem::path& package) override {
    const std::string file = package.string();
    auto pid = spawn({"xdg-open", file});
    if (!pid) pid = spawn({"gio", "open", file});
    if (!pid)
      return make_error(ErrorKind::unavailable, "open update package: no desktop opener (xdg-open or gio) found");
    const std::string opener = "open update package";
    for (int i = 0; i < opener_polls; ++i) {
      int status = 0;
      pid_t done = waitpid(*pid, &status, WNOHANG);
      if (done == *pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
        if (WIFEXITED(status))
          return make_error(ErrorKind::platform,
                            opener + ": the desktop opener failed with status " + std::to_string(WEXITSTATUS(status)));
        return make_error(ErrorKind::platform,
                          opener + ": the desktop opener was ended by signal " + std::to_string(WTERMSIG(status)));
      }
      if (done < 0 && errno != EINTR) return make_error(ErrorKind::platform, opener + ": " + std::strerror(errno));
      sleep_for(opener_poll);
    }
    // Still running: it has the file. Reap it whenever it ends.
    pid_t child = *pid;
    auto reaping = spawn_thread("opener-reap", [child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    });
    // Without the thread it stays a zombie until this process ends; the file is open all the same.
    log_failure(reaping, "[updater] wait for the desktop opener");
    return {};
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_default_installer_launcher() {
  return std::make_unique<PosixInstallerLauncher>();
}

}  // namespace ostrel::tray_base::updater
