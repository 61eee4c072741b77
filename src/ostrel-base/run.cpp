#include "run.h"

#include <cstdio>

#include "compose.h"
#include "core/diag_log.h"
#include "platform/translation.h"
#include "ostrel/build_config.h"
#include "session.h"
#include "setup.h"
#include "shell.h"
#include "tray-base/window_state.h"

namespace ostrel::base {

namespace {

// The fatal message is one line, whatever the error carries.
void write_fatal(const std::string& message) {
  log_line("[ostrel] fatal: building the application failed: " + message);
}

}  // namespace

std::string startup_failure_text(const std::string& display_name, const std::string& cause) {
  return platform::translate("{name} could not start.\n\n{cause}", {{"name", display_name}, {"cause", cause}});
}

int run(const ShellConfig& config, std::unique_ptr<platform::Backend> backend, std::vector<std::string> args) {
  // Never freed, like the application: its threads may use it until the process ends.
  return run(config, std::move(backend), std::move(args), *new Shell());
}

int run(const ShellConfig& config, std::unique_ptr<platform::Backend> backend, std::vector<std::string> args,
        Shell& state) {
  Shell* shell = &state;
  platform::AppBuilder builder;
  builder.args(std::move(args)).identifier(config.identifier).default_icon(config.default_icon);
  if (!build_config::test_trust_cert.empty()) builder.test_trust_cert(std::string(build_config::test_trust_cert));

  tray_base::register_facilities(
      builder, shell->tray,
      [mailto_of = config.mailto_of](platform::App& app, const std::vector<std::string>& handed_over) {
        if (mailto_of) open_compose(app, mailto_of(handed_over));
      });
  builder.notifications();
  builder.setup([config, shell](platform::App& app) { return setup(app, *shell, config, config.start_page_html); });
  // The process has no console: the log line alone would leave the user
  // with a program that silently does not start.
  bool told = false;
  builder.on_startup_failure([&](platform::Backend& backend, const std::string& cause) {
    write_fatal(cause);
    told = true;
    backend.report_startup_failure(config.display_name, startup_failure_text(config.display_name, cause));
  });

  auto built = builder.build(std::move(backend));
  if (!built) {
    if (!told) write_fatal(built.message());
    return startup_failure_status;
  }
  // Another instance runs and has been handed this launch.
  if (!*built) return 0;

  auto* app = built->release();
  return app->run([shell](platform::App& a, platform::RunEvent& event) {
    if (event.kind == platform::RunEvent::Kind::exit_requested) handle_exit_request(a, *shell, event);
  });
}

}  // namespace ostrel::base
