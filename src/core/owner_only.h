// Folders and files this program keeps for its user alone. On POSIX systems
// their permission bits say so; on Windows the profile's folders belong to
// their user already, and nothing is changed.
#pragma once

#include <filesystem>

#include "result.h"

namespace ostrel {

// Takes every permission of the group and of others away from `folder` and
// from everything in it (folders 0700, files 0600 as this program makes
// them). Symbolic links are neither followed nor changed. True when anything
// had to change; an error names the path that could not be changed.
Result<bool> restrict_to_owner(const std::filesystem::path& folder);

}  // namespace ostrel
