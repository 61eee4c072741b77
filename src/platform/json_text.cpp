#include "json_text.h"

#include <nlohmann/json.hpp>

namespace ostrel::platform {

std::string json_quote(std::string_view text) {
  // Replacement keeps invalid UTF-8 from throwing; such text never reaches here
  // from our own callers, but a page must not be able to crash the shell.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ostrel::platform
