// The one-line error a write gives where a folder stands in place of the
// file: the system's own text, which differs between systems and, on
// Windows, between releases and languages.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ostrel::testing {

// True when `message` is `step` followed by the system's text for a folder
// in the way of a file.
inline ::testing::AssertionResult names_folder_in_the_way(const std::string& message, const std::string& step) {
#ifdef _WIN32
  // Windows answers "access denied" in the user's language: only its shape is fixed.
  bool ok = message.starts_with(step) && message.size() > step.size() && message.find('\n') == std::string::npos;
#else
  bool ok = message == step + "Is a directory";
#endif
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << message << "\" is not \"" << step << "\" and the system's text";
}

}  // namespace ostrel::testing
