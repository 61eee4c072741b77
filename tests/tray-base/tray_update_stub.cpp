// Stands in for the update flow, so tray tests see its calls and never reach
// the network.
#include "tray_fixture.h"
#include "tray-base/update_flow.h"

namespace tray_test {
std::atomic<int> update_checks_started{0};
std::atomic<int> update_checks_now{0};
}  // namespace tray_test

namespace ostrel::tray_base {
void start_update_checks(platform::App&, TrayBase&) { ++tray_test::update_checks_started; }
void check_updates_now(platform::App&, TrayBase&) { ++tray_test::update_checks_now; }
}  // namespace ostrel::tray_base
