// What the update dialogs tell the user when a step failed: plain words
// chosen by the step and the error's kind. The error's own text, which names
// addresses, libraries and status codes, goes to the log only.
#pragma once

#include <string>

#include "core/result.h"

namespace ostrel::tray_base {

enum class UpdateStep {
  set_up,   // making the updater from the build's settings
  check,    // asking the update server for the newest release
  install,  // downloading, verifying and starting the installer
};

std::string plain_update_error(UpdateStep step, const Error& error);

}  // namespace ostrel::tray_base
