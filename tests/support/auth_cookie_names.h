// The configured auth cookie names, for tests that sign a session in.
#pragma once
#include <string>

#include "ostrel/build_config.h"

namespace ostrel::test {

inline const std::string web_auth_cookie{build_config::auth_cookie_webauth};
inline const std::string session_cookie{build_config::auth_cookie_session};

// The same name with every ASCII letter's case flipped: still the same cookie.
inline std::string flip_case(std::string name) {
  for (auto& c : name) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace ostrel::test
