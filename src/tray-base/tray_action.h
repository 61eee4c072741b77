// The items the shell adds to the tray menu, by what they do, and the ids the
// menu carries them by.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tray_base {

enum class TrayAction { refresh, sign_out };

// "refresh", "sign-out": the action's name in logs and in its menu id.
std::string_view tray_action_name(TrayAction action);

// The menu id of the action's item ("extra:refresh"), and back: nullopt for
// any other id.
std::string tray_action_menu_id(TrayAction action);
std::optional<TrayAction> tray_action_of_menu_id(std::string_view id);

}  // namespace ostrel::tray_base
