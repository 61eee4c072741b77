// A lock file beside the program's data, held for the life of the process:
// the single-instance guard of last resort when there is no session bus to
// find the running copy on.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace ostrel::platform::gtk {

// True when this process now holds the lock; false when another process
// holds it. The lock ends with the process (closing the file releases it).
Result<bool> take_instance_lock(const std::filesystem::path& file);

}  // namespace ostrel::platform::gtk
