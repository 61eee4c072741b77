// The backend's names for the core's Windows texts.
#pragma once

#include "core/windows_text.h"

namespace ostrel::platform::win32 {

using ostrel::hresult_text;
using ostrel::last_error_text;
using ostrel::narrow;
using ostrel::widen;

}  // namespace ostrel::platform::win32
