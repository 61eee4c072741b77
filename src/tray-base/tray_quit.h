// The quit sequence and the before-quit hook that saves on the way out.
#pragma once

#include <functional>
#include <string>

#include "platform/app.h"
#include "state.h"

namespace ostrel::tray_base {

void quit(platform::App& app, TrayBase& tray);
void exit_application(platform::App& app, TrayBase& tray);
// Takes the tray icon off the screen before the process ends, from any
// thread: a process that ends without unwinding would leave it in the
// notification area until hovered.
void remove_tray_icon(platform::App& app);
void set_before_quit_hook(TrayBase& tray, std::function<void()> hook);
void run_before_quit_hook(TrayBase& tray, bool take);
// Runs `work` on a thread called `name` and waits for it at most 5 seconds:
// the bound every save on the way out gets.
void run_within_quit_limit(const std::string& name, std::function<void()> work);

}  // namespace ostrel::tray_base
