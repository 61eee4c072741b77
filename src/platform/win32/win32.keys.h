// Virtual-key codes in the portable key names the shortcut table uses.
#pragma once

#include <windows.h>

#include <string>

namespace ostrel::platform::win32 {

// "r" for 'R', "F5", "equal"/"plus" for the plus key without/with Shift,
// "KP_Add" for the keypad's, "Return", "Escape"; empty for keys no shortcut
// or find field uses.
std::string key_name(UINT virtual_key, bool shift);

}  // namespace ostrel::platform::win32
