// Assembles the application and runs its event loop.
#pragma once

#include <string>
#include <vector>

#include "platform/app.h"
#include "shell_config.h"

namespace ostrel::base {

// Returns the process exit status: 0 on every ordinary way out, 101 when
// start-up fails (after writing one fatal line to stderr).
int run(const ShellConfig& config, std::unique_ptr<platform::Backend> backend, std::vector<std::string> args);

}  // namespace ostrel::base
