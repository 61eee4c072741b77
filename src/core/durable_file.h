// Whole-file writes that survive a crash or a power cut: the bytes are on
// disk before a rename publishes them, and errors carry the system's text.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "result.h"

namespace ostrel {

// Writes `bytes` to `path`, creating it for its owner only or truncating it;
// with `flush`, the bytes are on disk when this returns.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes, bool flush);

// Pauses between the tries of a rename that another program's open handle
// blocks (Windows only): about a second in all, then the error is returned.
inline constexpr std::chrono::milliseconds replace_retry_waits[] = {
    std::chrono::milliseconds(20),  std::chrono::milliseconds(50),  std::chrono::milliseconds(100),
    std::chrono::milliseconds(200), std::chrono::milliseconds(250), std::chrono::milliseconds(400)};

// Renames `from` over `to`, replacing it, and makes the rename itself durable.
// `from` stays when it fails; removing it is the caller's choice.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The one whole-file write of the program: the bytes go to "<stem>.tmp.<process
// id>" beside `path`, owner-only and flushed, which is then renamed over
// `path`, so a crash or a power cut leaves the old file or the new one, never
// half of one. The temporary file never stays behind. Writes of one process to
// one path must take turns: they share the temporary name.
// Errors: "write tmp: <cause>", "rename: <cause>".
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Moves a file that cannot be used aside to "<name>.bad", replacing an older
// one, so that what it held stays for the user. The kept path, or the cause.
Result<std::filesystem::path> keep_aside_as_bad(const std::filesystem::path& path);

}  // namespace ostrel
