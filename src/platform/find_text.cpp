#include "find_text.h"

#include "translation.h"

namespace ostrel::platform {

std::string find_count_text(bool searched, unsigned matches) {
  if (!searched) return "";
  if (matches == 0) return translate("No matches");
  return translate_plural("{count} match", "{count} matches", matches, {{"count", std::to_string(matches)}});
}

}  // namespace ostrel::platform
