// The service's own web notifications as desktop notifications: only its
// origins may show them, and a flood reaches the desktop as a trickle.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notification_gate.h"
#include "platform/app.h"
#include "tray-base/state.h"

namespace ostrel::base {

// "https://" + each of the service's hosts (global and region).
const std::vector<std::string>& notification_origins();

// scheme://host[:port] of an address; "" when it has none.
std::string origin_of(const std::string& url);

// Whether the page at `url` may show notifications: one of the origins above.
bool is_notification_origin(const std::string& url);

// Handler of the main web view: nothing for a foreign origin or a dropped
// one, else what the desktop shows.
struct NotificationGateState {
  std::mutex mutex;
  NotificationGate gate;
};

std::optional<platform::NotificationToShow> admit_web_notification(NotificationGateState& gate,
                                                                   const platform::WebNotification& note,
                                                                   const std::string& display_name);

// A click on a shown notification: the window comes forward.
void handle_web_notification_click(platform::App& app, tray_base::TrayBase& tray);

}  // namespace ostrel::base
