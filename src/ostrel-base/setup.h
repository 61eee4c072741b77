// The shell's setup procedure, run once on the UI thread before the event loop.
#pragma once

#include "platform/app.h"
#include "shell_config.h"

namespace ostrel::base {

Status setup(platform::App& app, const ShellConfig& config);

}  // namespace ostrel::base
