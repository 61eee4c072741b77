// The desktop session ending (log out, shut down), as the GNOME session
// manager announces it over D-Bus to its registered clients.
#pragma once

#include <string>

#include "../app.h"

namespace ostrel::platform::gtk {

// Registers with org.gnome.SessionManager when one runs on the session bus.
// At EndSession the application's exit request is raised (held once to save
// the session) and answered only when the exit is under way or the time
// limit has passed. Without a session manager nothing happens.
void watch_session_end(App& app, const std::string& app_id);

}  // namespace ostrel::platform::gtk
