// The desktop session is ending (log off, shut down): Windows asks every
// top-level window with WM_QUERYENDSESSION and ends the process soon after
// WM_ENDSESSION returns.
#pragma once

#include "../app.h"

namespace ostrel::platform::win32 {

// Raises the application's exit request (held once to save the session) and
// keeps this thread's messages flowing, as the save needs the UI thread,
// until the exit is under way or the time limit has passed.
void save_before_session_end(App& app);

}  // namespace ostrel::platform::win32
