// When the main window appears and how it looks and behaves as a window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "state.h"

namespace ostrel::tray_base {

// The argument that keeps the window hidden at start (one whole argument).
inline constexpr std::string_view start_hidden_argument = "--start-minimised";

std::shared_ptr<platform::Window> find_main_window(platform::App& app, TrayBase& tray);
void show_main_window(platform::App& app, TrayBase& tray);        // UI thread
void show_main_window_async(platform::App& app, TrayBase& tray);  // any thread
void hide_main_window(platform::App& app, TrayBase& tray);        // UI thread
void hide_main_window_async(platform::App& app, TrayBase& tray);  // any thread
// The window's close: hides it to the tray, or minimises it while there is
// no tray on screen to bring it back from.
void close_main_window(platform::App& app, TrayBase& tray);        // UI thread
void close_main_window_async(platform::App& app, TrayBase& tray);  // any thread
void set_main_window_always_on_top(platform::App& app, TrayBase& tray, bool on);
void apply_opacity(platform::App& app, TrayBase& tray, double value);
// The page script that sets (or, for std::nullopt, clears) the page's opacity.
std::string page_opacity_script(std::optional<double> value);
void apply_initial_state(platform::App& app, TrayBase& tray);
bool should_start_hidden(platform::App& app, TrayBase& tray);
void sync_launch_at_login(platform::App& app, TrayBase& tray);
void handle_window_event(platform::App& app, TrayBase& tray, platform::Window& window, platform::WindowEvent& event);
void handle_page_load(platform::App& app, TrayBase& tray, platform::Window& window, const std::string& url,
                      platform::PageLoadKind kind);
// `on_second_launch` also hears a second launch's arguments (after the
// window is asked to show).
using SecondLaunchHook = std::function<void(platform::App&, const std::vector<std::string>& args)>;
void register_facilities(platform::AppBuilder& builder, TrayBase& tray, SecondLaunchHook on_second_launch = {});

}  // namespace ostrel::tray_base
