// Where the running program's file is.
#pragma once

#include <filesystem>

#include "result.h"

namespace ostrel {

// The running executable's absolute path. Error: the system's text.
Result<std::filesystem::path> current_executable();

}  // namespace ostrel
