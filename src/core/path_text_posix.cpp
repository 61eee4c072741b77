#include "path_text.h"

namespace ostrel {

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace ostrel
