#include "window_state.h"

namespace ostrel::tray_base {

void register_facilities(platform::AppBuilder& builder, TrayBase& tray, SecondLaunchHook on_second_launch) {
  builder.opener();
  // A second launch ends at once and hands over here; whatever it was
  // started with, the user wants to see the running window.
  builder.single_instance([&tray, on_second_launch](platform::App& app, std::vector<std::string> args, std::string) {
    show_main_window_async(app, tray);
    if (on_second_launch) on_second_launch(app, args);
  });
  // No arguments: a start at login is told apart by the stored setting alone.
  builder.autostart({});
  builder.page_load_hook([&tray](platform::App& app, platform::Window& window, const std::string& url,
                                 platform::PageLoadKind kind) { handle_page_load(app, tray, window, url, kind); });
  builder.window_event_hook([&tray](platform::App& app, platform::Window& window, platform::WindowEvent& event) {
    handle_window_event(app, tray, window, event);
  });
}

}  // namespace ostrel::tray_base
