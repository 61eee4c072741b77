// Assembles the application and runs its event loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "shell_config.h"

namespace ostrel::base {

inline constexpr int startup_failure_status = 101;

// Returns the process exit status: 0 on every ordinary way out, 101 when
// start-up fails (after writing one fatal line to stderr). `args` is the
// whole command line, program first. The application handle is never
// destroyed: detached workers may hold it until the process ends.
int run(const ShellConfig& config, std::unique_ptr<platform::Backend> backend, std::vector<std::string> args);

// The run-event handler: exit requests go to the session's exit hold; every
// other run event is ignored.
void handle_run_event(platform::App& app, platform::RunEvent& event);

}  // namespace ostrel::base
