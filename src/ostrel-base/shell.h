// Everything the shell keeps while the application runs, in one object: the
// tray layer's settings and window state, the session's flags, the unread
// badge, crash reloads and the notification gate. run() makes it before the
// application is built and hands it to every hook that needs it; it lives
// until the process ends, so threads of the shell may hold on to it.
#pragma once

#include "crash_reload.h"
#include "hand_off_limit.h"
#include "recovery.h"
#include "session_state.h"
#include "site_bar.h"
#include "tray-base/state.h"
#include "unread_display.h"
#include "web_notifications.h"

namespace ostrel::base {

struct Shell {
  tray_base::TrayBase tray;
  SessionState session;
  UnreadState unread{session};
  CrashReloadState crash_reload;
  NotificationGateState notifications;
  HandOffLimit hand_offs;  // new windows handed to the desktop's browser
  SiteState site;
  RecoveryState recovery{session, unread};
};

}  // namespace ostrel::base
