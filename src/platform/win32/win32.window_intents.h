// What the portable code asks of a top-level HWND beyond showing and hiding:
// whole-window opacity through the layered style, and coming to the front.
#pragma once

#include <windows.h>

#include "core/result.h"

namespace ostrel::platform::win32 {

// Opaque drops the layered style (it costs composition work); anything less
// turns it on and sets the alpha. The frame is refreshed only when the style
// changes. Error: the system's text.
Status set_window_opacity(HWND hwnd, double value);

// Restores a minimised window, shows it and asks for the foreground.
void bring_window_to_front(HWND hwnd);

}  // namespace ostrel::platform::win32
