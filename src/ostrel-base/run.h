// Assembles the application and runs its event loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "shell.h"
#include "shell_config.h"

namespace ostrel::base {

inline constexpr int startup_failure_status = 101;

// What the user reads when the start fails: the program's name and the cause.
std::string startup_failure_text(const std::string& display_name, const std::string& cause);

// Returns the process exit status: 0 on every ordinary way out, 101 when
// start-up fails (after writing one fatal line to stderr). `args` is the
// whole command line, program first. The application handle is never
// destroyed: detached workers may hold it until the process ends.
int run(const ShellConfig& config, std::unique_ptr<platform::Backend> backend, std::vector<std::string> args);
// The same over a given shell state, which must outlive the process's threads.
int run(const ShellConfig& config, std::unique_ptr<platform::Backend> backend, std::vector<std::string> args,
        Shell& shell);

}  // namespace ostrel::base
