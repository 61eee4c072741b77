// The shell's setup procedure, run once on the UI thread before the event loop.
#pragma once

#include <string_view>

#include "platform/app.h"
#include "shell.h"
#include "shell_config.h"

namespace ostrel::base {

// With the given start page (the main window's first content).
Status setup(platform::App& app, Shell& shell, const ShellConfig& config, std::string_view start_page_html);

}  // namespace ostrel::base
