// Process entry: fixes what identifies the shell, materialises the build-time
// settings and runs the application.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "ostrel-base/run.h"
#include "ostrel-base/service_hosts.h"
#include "ostrel/build_config.h"
#include "platform/native_backend.h"
#include "platform/thread.h"

namespace {

// The embedded tables are built on a stack of their own: the main thread
// keeps the system's default size, which they would not fit on Windows.
constexpr std::size_t settings_stack_bytes = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
  // Detached workers (a cut-off before-quit save, the save loop) may still
  // hold the application: end without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  const base::ShellConfig config{std::string(build_config::product_name), base::start_url()};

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

  std::vector<std::string> args(argv, argv + argc);
  end_process(base::run(config, settings->value(), platform::make_native_backend(), std::move(args)));
}
