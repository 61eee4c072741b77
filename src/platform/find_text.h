// The find bar's count, in the same words on every backend.
#pragma once

#include <string>

namespace ostrel::platform {

// "" before anything is searched, then "No matches", "1 match", "12 matches".
std::string find_count_text(bool searched, unsigned matches);

}  // namespace ostrel::platform
