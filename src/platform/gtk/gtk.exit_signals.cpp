#include "gtk.exit_signals.h"

#include <glib-unix.h>

#include <csignal>

namespace ostrel::platform::gtk {

void watch_exit_signals(App& app) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          // The first request is held until the session is saved; a second
          // signal passes straight through.
          static_cast<App*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        &app);
  }
}

}  // namespace ostrel::platform::gtk
