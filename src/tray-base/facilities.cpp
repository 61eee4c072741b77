#include "window_state.h"

namespace ostrel::tray_base {

void register_facilities(platform::AppBuilder& builder, SecondLaunchHook on_second_launch) {
  builder.opener();
  // A second launch ends at once and hands over here; whatever it was
  // started with, the user wants to see the running window.
  builder.single_instance([on_second_launch](platform::App& app, std::vector<std::string> args, std::string) {
    show_main_window_async(app);
    if (on_second_launch) on_second_launch(app, args);
  });
  // No arguments: a start at login is told apart by the stored setting alone.
  builder.autostart({});
  builder.updater();
  builder.page_load_hook(handle_page_load);
}

}  // namespace ostrel::tray_base
