// The desktop notification that tells how a download ended, and what its
// actions do: "Open" the file, "Show in folder" (also a click on the
// notification itself).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace ostrel::base {

inline constexpr std::string_view open_action = "open";
inline constexpr std::string_view show_in_folder_action = "show-in-folder";
inline constexpr std::string_view click_action = "default";  // the notification itself

struct DownloadNotice {
  std::string title;
  std::string body;
  std::vector<platform::NotificationAction> actions;
};

// `path` is where the engine says the file went; `folder` the Downloads
// folder, named in the text when the path gives no folder of its own.
DownloadNotice download_notice(const std::string& display_name, const std::optional<std::filesystem::path>& path,
                               platform::DownloadOutcome outcome, const std::filesystem::path& folder);

// Names that the desktop would run as a program (or whose handler would)
// are not offered "Open": showing them in their folder leaves that to the user.
bool opens_as_program(std::string_view file_name);

// What an action of a download's notification does with `file`: "open"
// opens it with the desktop's handler; "show-in-folder" and a click show it
// in the file manager, or, where there is none, open its folder. UI thread.
void act_on_download(platform::App& app, std::string_view action, const std::filesystem::path& file);

// Download-finished hook.
void announce_download(platform::App& app, const std::string& display_name,
                       const std::optional<std::filesystem::path>& path, platform::DownloadOutcome outcome);

}  // namespace ostrel::base
