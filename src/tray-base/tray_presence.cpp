#include "tray_presence.h"

namespace ostrel::tray_base {

bool tray_reachable(platform::App& app) {
  auto tray = app.tray_by_id(tray_id);
  return tray && tray->shown_by_host();
}

}  // namespace ostrel::tray_base
