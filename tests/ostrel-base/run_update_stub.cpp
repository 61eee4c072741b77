// Keeps the assembled application's update checks off the network.
#include "tray-base/update_flow.h"

namespace ostrel::tray_base {
void start_update_checks(platform::App&, TrayBase&) {}
void check_updates_now(platform::App&, TrayBase&) {}
}  // namespace ostrel::tray_base
