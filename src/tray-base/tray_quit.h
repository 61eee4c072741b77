// The quit sequence and the before-quit hook that saves on the way out.
#pragma once

#include <functional>

#include "platform/app.h"

namespace ostrel::tray {

void quit(platform::App& app);
void exit_application(platform::App& app);
void set_before_quit_hook(platform::App& app, std::function<void()> hook);
void run_before_quit_hook(platform::App& app, bool take);

}  // namespace ostrel::tray
