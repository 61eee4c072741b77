// Single instance: a named mutex says whether another instance runs; a second
// launch hands its arguments and working directory to the running instance's
// message window through WM_COPYDATA.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace ostrel::platform::win32 {

inline constexpr wchar_t instance_window_class[] = L"OstrelInstanceWindow";
inline constexpr ULONG_PTR hand_over_tag = 0x4f535452;  // marks our WM_COPYDATA

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

// Creates the instance mutex. Value: the mutex when this is the first
// instance, nullptr when another instance holds it.
Result<HANDLE> acquire_instance_mutex(const std::string& app_identifier);

// Sends the hand-over to the running instance, waiting a little for its
// window to appear when it is still starting.
Status hand_over_to_running_instance(const std::string& app_identifier, const HandOver& hand_over);

}  // namespace ostrel::platform::win32
