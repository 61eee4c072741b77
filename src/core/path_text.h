// A path's name as UTF-8 text for messages and file names chosen from it.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel {

// Never fails: on Windows a name may hold a lone UTF-16 surrogate, which has
// no UTF-8 form and becomes U+FFFD; elsewhere the name's bytes are returned
// as they are (they need not be valid UTF-8).
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace ostrel
