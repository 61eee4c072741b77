#include "path_text.h"

#include "windows_text.h"

namespace ostrel {

// The conversion replaces a lone surrogate, it does not refuse it.
std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

}  // namespace ostrel
