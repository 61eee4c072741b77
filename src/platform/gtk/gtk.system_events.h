// What the system tells of the network and of suspend, raised as the
// application's network_changed and resumed signals.
#pragma once

#include "../app.h"

namespace ostrel::platform::gtk {

// GIO's network monitor for network changes; logind's PrepareForSleep on
// the system bus for the wake-up after suspend. Without a system bus (or
// without logind on it) only the network is heard. UI thread, once.
void watch_system_events(App& app);

// Whether the network monitor knows of any network. UI thread.
bool system_network_available();

}  // namespace ostrel::platform::gtk
