// Outside Windows there is no installer to start: the launch reports so.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "installer_launcher.h"

namespace ostrel::updater {
namespace {

class PosixInstallerLauncher : public InstallerLauncher {
 public:
  Result<std::filesystem::path> current_executable() override {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error("current executable: " + ec.message());
    return path;
  }

  Status launch_and_exit(const InstallerCommand&) override { return make_error(std::string(kInstallUnsupported)); }

  Status restart(const std::vector<std::string>& args) override {
    auto exe = current_executable();
    if (!exe) return exe.error();
    std::string program = exe->string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    return make_error(std::string("restart: ") + std::strerror(errno));
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_default_installer_launcher() {
  return std::make_unique<PosixInstallerLauncher>();
}

}  // namespace ostrel::updater
