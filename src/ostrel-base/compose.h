// Opening the service's compose page for a mailto: link from the command
// line, at the first launch or handed over by a later one.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"

namespace ostrel::base {

// The compose address for a launch's mailto: URL; nothing when there is
// none or it is not a well-formed link (logged with "[ostrel] ").
std::optional<std::string> compose_address_for(const std::optional<std::string>& link);

// Second-launch hand-over: loads the compose address in the main window
// (the tray layer shows the window).
void open_compose(platform::App& app, const std::optional<std::string>& link);

}  // namespace ostrel::base
