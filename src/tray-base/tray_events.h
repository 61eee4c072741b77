// What the tray layer tells the layers above it, as typed events. They stay
// in the process: no page hears them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "core/signal.h"
#include "tray_action.h"

namespace ostrel::tray_base {

// An update check's or install's outcome: "checking", "uptodate", "available"
// or "error", with the version or the error text where there is one.
struct UpdateStatus {
  std::string status;
  std::optional<std::string> detail;
  bool operator==(const UpdateStatus&) const = default;
};

struct TrayEvents {
  // One of the shell's menu items was chosen. Raised on the UI thread.
  Signal<TrayAction> action;
  // Raised on the updater's thread.
  Signal<const UpdateStatus&> update_status;
};

}  // namespace ostrel::tray_base
