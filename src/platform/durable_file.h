// Whole-file writes that survive a crash or a power cut: the bytes are on
// disk before a rename publishes them, and errors carry the system's text.
#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"

namespace ostrel {

// Writes `bytes` to `path`, creating it for its owner only or truncating it;
// with `flush`, the bytes are on disk when this returns.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes, bool flush);

// Renames `from` over `to`, replacing it, and makes the rename itself durable.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ostrel
