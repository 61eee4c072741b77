// Where the engine keeps what it writes: its data (local storage, IndexedDB
// and the like) in the data folder the shell names, its cache apart from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/gtk/gtk.engine_choice.h"

namespace ostrel::platform::gtk {

// The folder XDG_RUNTIME_DIR names, when it is the user's alone (theirs,
// 0700) and backed by memory (tmpfs or ramfs); nothing otherwise.
std::optional<std::filesystem::path> memory_runtime_folder();

// The engine's cache folder, made owner-only: in the runtime folder when the
// disk cache lives there, otherwise in the desktop's cache folder, where the
// engine then keeps no responses (HSTS hosts and salts only). A runtime
// folder gone since the tuning was decided turns the disk cache off in it.
std::filesystem::path engine_cache_folder(EngineTuning& tuning, const std::string& app_identifier);

// Older versions kept the engine's cache inside the data folder, the disk
// cache with its copies of the session's cookies among it: removed, with
// one log line; the data beside it stays.
void remove_cache_from_data_folder(const std::filesystem::path& data_folder);

}  // namespace ostrel::platform::gtk
