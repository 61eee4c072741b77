// The main window "main" and its web view, as the setup procedure builds it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "shell.h"
#include "shell_config.h"
#include "start_address.h"

namespace ostrel::base {

inline constexpr std::string_view main_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 "
    "Safari/605.1.15";

// The web view's data folder: "webview" in the application's data folder,
// or in the working directory when there is none.
std::filesystem::path web_view_data_dir(platform::App& app);

platform::WindowOptions main_window_options(platform::App& app, Shell& shell, const ShellConfig& config,
                                            std::string_view start_page_html, std::filesystem::path data_dir,
                                            const std::shared_ptr<StartAddress>& start);

// Frameless, with a shadow, on opaque white. Errors are ignored.
void finish_main_window_look(platform::Window& window);

}  // namespace ostrel::base
