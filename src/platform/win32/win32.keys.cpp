#include "win32.keys.h"

namespace ostrel::platform::win32 {

std::string key_name(UINT vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk - 'A' + 'a'));
  if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
  if (vk >= VK_F1 && vk <= VK_F24) return "F" + std::to_string(vk - VK_F1 + 1);
  switch (vk) {
    case VK_OEM_PLUS: return shift ? "plus" : "equal";
    case VK_OEM_MINUS: return shift ? "underscore" : "minus";
    case VK_ADD: return "KP_Add";
    case VK_SUBTRACT: return "KP_Subtract";
    case VK_NUMPAD0: return "KP_0";
    case VK_RETURN: return "Return";
    case VK_ESCAPE: return "Escape";
    default: return "";
  }
}

}  // namespace ostrel::platform::win32
