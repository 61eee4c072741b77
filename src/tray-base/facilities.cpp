#include "window_state.h"

namespace ostrel::tray {

void register_facilities(platform::AppBuilder& builder) {
  builder.opener();
  // A second launch ends at once and hands over here; whatever it was
  // started with, the user wants to see the running window.
  builder.single_instance([](platform::App& app, std::vector<std::string>, std::string) {
    show_main_window_async(app);
  });
  // No arguments: a start at login is told apart by the stored setting alone.
  builder.autostart({});
  builder.updater();
  builder.page_load_hook(handle_page_load);
}

}  // namespace ostrel::tray
