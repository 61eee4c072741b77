#include "web_notifications.h"

#include <algorithm>
#include <mutex>

#include "notification_gate.h"
#include "core/timing.h"
#include "service_hosts.h"
#include "tray-base/window_state.h"
#include "url.h"

namespace ostrel::base {

const std::vector<std::string>& notification_origins() {
  static const std::vector<std::string> origins = {"https://" + global_host(), "https://" + cn_host()};
  return origins;
}

std::string origin_of(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->has_authority || parsed->host.empty()) return "";
  std::string origin = parsed->scheme + "://" + parsed->host;
  bool default_port = parsed->port.empty() || (parsed->scheme == "https" && parsed->port == "443") ||
                      (parsed->scheme == "http" && parsed->port == "80");
  if (!default_port) origin += ":" + parsed->port;
  return origin;
}

bool is_notification_origin(const std::string& url) {
  const auto& allowed = notification_origins();
  return std::find(allowed.begin(), allowed.end(), origin_of(url)) != allowed.end();
}

std::optional<platform::NotificationToShow> admit_web_notification(NotificationGateState& gate,
                                                                   const platform::WebNotification& note,
                                                                   const std::string& display_name) {
  if (!is_notification_origin(note.origin)) return std::nullopt;
  std::lock_guard lock(gate.mutex);
  return gate.gate.admit(note, display_name, steady_milliseconds());
}

void handle_web_notification_click(platform::App& app, tray_base::TrayBase& tray) {
  tray_base::show_main_window_async(app, tray);
}

}  // namespace ostrel::base
