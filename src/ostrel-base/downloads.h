// Downloads go straight into the user's Downloads folder under a name that
// overwrites nothing, announced by a desktop notification.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace ostrel::base {

std::filesystem::path downloads_folder(platform::App& app);

// One harmless path component: no separators, no "." or "..", no characters
// or device names that Windows reserves. Empty when nothing usable is left.
std::string safe_file_name(std::string_view name);

// The longest file name given to the engine: 255 bytes is the limit of the
// Linux file systems (ext4, btrfs, tmpfs), and Windows counts 255 UTF-16
// units, never more than the same name's UTF-8 bytes; the engines write to
// the name with a suffix of their own while the download runs
// (".wkdownload", ".crdownload"), which needs room too.
inline constexpr std::size_t max_file_name_bytes = 255 - 16;

// `name` cut to at most `max_bytes`, keeping its extension (a short one) and
// never splitting a UTF-8 character; "download" when no stem is left.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = max_file_name_bytes);

// The engine's name, else the URL's last path segment (verbatim), else
// "download"; always made one safe component that fits the file system.
std::string download_file_name(const std::string& url, const std::filesystem::path& proposed);

// `name` in `folder`, or the first free "stem (n).ext" for n up to 9999 (the
// stem shortened so that the name still fits); when all are taken, `name`.
std::filesystem::path free_target(const std::filesystem::path& folder, const std::string& name);

// Download-requested hook: where the file goes (always the Downloads folder).
std::filesystem::path download_target(platform::App& app, const std::string& url,
                                      const std::filesystem::path& proposed);

}  // namespace ostrel::base
