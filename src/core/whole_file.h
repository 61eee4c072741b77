// Reading a small file (settings, cookies, certificates) in one piece.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "result.h"

namespace ostrel {

// The file's bytes. Error: "read <file name>: <system text>" when it cannot
// be opened or a read fails part-way (a folder, an I/O error).
Result<std::string> read_whole_file(const std::filesystem::path& path);
// The same, refusing a file longer than `max_bytes` without reading more of
// it than that: invalid_input "<file name> is larger than <n> bytes".
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace ostrel
