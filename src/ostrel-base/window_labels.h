// The label of the one window the shell builds; window calls find it by it.
#pragma once

#include <string_view>

namespace ostrel::base {

inline constexpr std::string_view main_window_label = "main";

}  // namespace ostrel::base
