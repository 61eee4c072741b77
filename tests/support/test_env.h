// Environment changes for tests, the same on POSIX and Windows. On Windows the
// wide form keeps every character of a path, and _wputenv_s updates both the
// C runtime's copies and the process environment.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ostrel::testing {

inline void set_env(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
  _wputenv_s(std::filesystem::path(name).c_str(), value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _wputenv_s(std::filesystem::path(name).c_str(), L"");  // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

}  // namespace ostrel::testing
