// A second program for the Win32 tests, in one of three roles:
//   instance <identifier> <report-file> [args...]
//       builds an App with the single-instance guard; the first instance
//       writes "ready" to <report-file>.ready, waits for a hand-over and
//       writes its arguments and working directory to <report-file>; a later
//       instance hands over and ends with status 0.
//   launch-installer <program> <parameters>
//       launches an installer the way the updater does: ends the process
//       with status 0 once it has started, returns 6 when it did not start.
//   record-args <report-file> [args...]
//       a stand-in installer: writes its command line to <report-file>.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/native_backend.h"
#include "tray-base/updater/installer_launcher.h"
#include "win32.command_line.h"
#include "win32.strings.h"

using namespace ostrel;

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(platform::win32::widen(path)), std::ios::binary);
  out << text;
}

int instance(const std::vector<std::string>& args) {
  const std::string identifier = args[2], report = args[3];
  platform::App* running = nullptr;
  platform::AppBuilder builder;
  builder.identifier(identifier).args(args).single_instance(
      [&](platform::App& app, std::vector<std::string> handed, std::string cwd) {
        std::string text = "cwd=" + cwd + "\n";
        for (const auto& a : handed) text += "arg=" + a + "\n";
        write_file(report, text);
        app.request_exit(0);
      });
  auto app = builder.build(platform::make_native_backend());
  if (!app) return 3;
  if (!*app) return 0;  // handed over to the running instance
  running = app->get();
  write_file(report + ".ready", "ready");
  return running->run(nullptr) == 0 ? 10 : 4;
}

}  // namespace

int main() {
  auto args = platform::win32::process_arguments();
  if (args.size() >= 4 && args[1] == "instance") return instance(args);
  if (args.size() == 4 && args[1] == "launch-installer") {
    auto launcher = updater::make_default_installer_launcher();
    // A failed start must leave this process running: it says so and ends
    // on its own with status 6.
    if (auto status = launcher->launch({args[2], args[3]}); !status) {
      std::fprintf(stderr, "%s\n", status.message().c_str());
      return 6;
    }
    launcher->exit_for_installer();
    return 5;  // not reached: a started installer ends the process
  }
  if (args.size() >= 3 && args[1] == "record-args") {
    std::string text;
    for (std::size_t i = 3; i < args.size(); ++i) text += args[i] + "\n";
    write_file(args[2], text);
    return 0;
  }
  return 2;
}
