#include "path_text.h"

#ifdef _WIN32
#include "windows_text.h"
#endif

namespace ostrel {

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  // The conversion replaces a lone surrogate, it does not refuse it.
  return platform::narrow(path.native());
#else
  return path.native();
#endif
}

}  // namespace ostrel
