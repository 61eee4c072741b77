// The backend's names for the portable layer's Windows texts.
#pragma once

#include "platform/windows_text.h"

namespace ostrel::platform::win32 {

using platform::hresult_text;
using platform::last_error_text;
using platform::narrow;
using platform::widen;

}  // namespace ostrel::platform::win32
