// The engine set-up of this machine: the facts for the portable decision,
// and the choices applied to a web context and its web view's settings.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk.engine_choice.h"

namespace ostrel::platform::gtk {

// Needs the display open (after gtk_init).
EngineFacts gather_engine_facts();

void apply_engine_tuning(const EngineTuning& tuning, WebKitWebContext* context, WebKitSettings* settings);

}  // namespace ostrel::platform::gtk
