// Process entry: fixes what identifies the shell, materialises the build-time
// settings and runs the application.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "app/command_line.h"
#include "app/start_page_language.h"
#include "ostrel-base/run.h"
#include "ostrel-base/service_hosts.h"
#include "ostrel/build_config.h"
#include "platform/native_backend.h"
#include "platform/process_arguments.h"
#include "core/thread.h"
#include "core/startup_trace.h"

namespace {

// The embedded tables are built on a stack of their own: the main thread
// keeps the system's default size, which they would not fit on Windows.
constexpr std::size_t settings_stack_bytes = std::size_t{8} * 1024 * 1024;

[[noreturn]] void end_process(int code) {
  // Detached workers (a cut-off before-quit save, the save loop) may still
  // hold the application: end without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

// The program's name in usage texts; the package installs it under this name.
constexpr const char* program_name = "ostrel-mail";

// Answers --help, --version and a command line that is not understood, before
// anything of the desktop is touched. Returns when the program should start.
void answer_command_line(const ostrel::Result<ostrel::app::CommandLine>& line) {
  using namespace ostrel;
  if (!line) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program_name, line.message().c_str());
    end_process(app::usage_error_status);
  }
  if (line->show_help) {
    std::fputs(app::help_text(program_name).c_str(), stdout);
    end_process(0);
  }
  if (line->show_version) {
    std::fputs(app::version_text(build_config::product_name, build_config::version).c_str(), stdout);
    end_process(0);
  }
}

}  // namespace

// An exception out of the standard library is a fault: std::terminate shows where.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  using namespace ostrel;
  startup_mark("main");
  platform::use_native_translations();
  std::vector<std::string> args = platform::process_arguments(argc, argv);
  auto line = app::parse_command_line(args);
  answer_command_line(line);
  if (!build_config::placeholder_hosts.empty()) {
    std::fprintf(stderr, "[ostrel] this build has placeholder hosts (%s): it reaches no real mail service\n",
                 std::string(build_config::placeholder_hosts).c_str());
  }

  std::optional<Result<app::BuildSettings>> settings;
  auto started = run_on_thread_with_stack(settings_stack_bytes, [&] { settings = app::materialize_build_settings(); });
  if (!started) {
    std::fprintf(stderr, "[ostrel] fatal: build settings: %s\n", started.message().c_str());
    end_process(base::startup_failure_status);
  }
  if (!settings || !*settings) {
    std::fprintf(stderr, "[ostrel] fatal: %s\n", settings ? settings->message().c_str() : "build settings: not made");
    end_process(base::startup_failure_status);
  }

  base::ShellConfig config{std::string(build_config::product_name), base::start_url(), settings->value().identifier,
                           settings->value().default_icon,
                           app::start_page_in_language(settings->value().start_page_html, build_config::product_name)};
  config.mailto = line->mailto;
  config.self_updater = settings->value().self_updater;
  // A later launch refused a command line it did not understand before
  // handing over: what arrives here parses.
  config.mailto_of = [](const std::vector<std::string>& handed_over) -> std::optional<std::string> {
    auto later = app::parse_command_line(handed_over);
    return later ? later->mailto : std::nullopt;
  };
  end_process(base::run(config, platform::make_native_backend(), std::move(args)));
}
