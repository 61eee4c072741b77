#include "find_text.h"

namespace ostrel::platform {

std::string find_count_text(bool searched, unsigned matches) {
  if (!searched) return "";
  if (matches == 0) return "No matches";
  if (matches == 1) return "1 match";
  return std::to_string(matches) + " matches";
}

}  // namespace ostrel::platform
