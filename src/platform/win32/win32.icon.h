// Icons from the .ico bytes built into the program.
#pragma once

#include <windows.h>

#include <string_view>

namespace ostrel::platform::win32 {

// The image of an .ico file that best fits size x size pixels, as an HICON
// the caller destroys; nullptr when the bytes hold no usable image.
HICON icon_from_ico(std::string_view ico, int size);

// icon_from_ico, else the program's own icon resource, else the system's
// application icon. Never nullptr.
HICON load_app_icon(std::string_view ico, int size);

}  // namespace ostrel::platform::win32
