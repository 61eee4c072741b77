// Clean-up that must happen even when the process ends without unwinding
// (the update installer launch ends it from a worker thread): the tray icon
// would otherwise linger in the notification area until hovered.
#pragma once

#include <functional>

namespace ostrel::platform::win32 {

void add_pre_exit_cleanup(std::function<void()> step);
void run_pre_exit_cleanup();  // runs each step once

}  // namespace ostrel::platform::win32
