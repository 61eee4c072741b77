#include "update_messages.h"

#include "platform/translation.h"

namespace ostrel::tray_base {

std::string plain_update_error(UpdateStep step, const Error& error) {
  switch (step) {
    case UpdateStep::set_up: return platform::translate("This copy is not set up to look for updates.");
    case UpdateStep::check:
      // A refused address or an answer that is not a release manifest: the
      // server was reached, and trying again later will not help.
      if (error.kind == ErrorKind::invalid_input)
        return platform::translate("The update server's answer could not be read.");
      return platform::translate(
          "Could not reach the update server. Check the network connection and try again later.");
    case UpdateStep::install:
      if (error.kind == ErrorKind::invalid_input)
        return platform::translate("The downloaded update could not be verified, so nothing was installed.");
      return platform::translate("The update could not be downloaded or installed. Try again later.");
  }
  return platform::translate("Something went wrong.");
}

}  // namespace ostrel::tray_base
