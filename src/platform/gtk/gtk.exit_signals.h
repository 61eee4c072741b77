// The system's ways of asking this process to end, turned into exit requests
// of the application so that they take the held exit path with its save.
#pragma once

#include "../app.h"

namespace ostrel::platform::gtk {

// SIGTERM, SIGINT and SIGHUP are handled on the main loop (not in a signal
// handler), each raising an exit request.
void watch_exit_signals(App& app);

}  // namespace ostrel::platform::gtk
