// The unread badge drawn into icons: the tray icon with its badge, and the
// badge alone as the taskbar button's overlay.
#pragma once

#include <windows.h>

#include <string>

#include "platform/badge.h"

namespace ostrel::platform::win32 {

// A new size x size icon: `base` (nullptr: transparent) with the pill of
// `layout` and `text` drawn over it. The caller destroys it; nullptr when
// drawing failed.
HICON draw_badge_icon(HICON base, int size, const std::string& text, const BadgeLayout& layout);

}  // namespace ostrel::platform::win32
