#include "state.h"

namespace ostrel::tray_base {

bool is_quitting(platform::App& app) {
  auto flag = app.try_state<QuittingFlag>();
  return flag && flag->value.load();
}

void set_quitting(platform::App& app, bool value) {
  if (auto flag = app.try_state<QuittingFlag>()) flag->value.store(value);
}

}  // namespace ostrel::tray_base
