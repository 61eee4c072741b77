#include "tray_action.h"

namespace ostrel::tray_base {
namespace {

constexpr std::string_view menu_id_prefix = "extra:";
constexpr TrayAction every_action[] = {TrayAction::refresh, TrayAction::sign_out};

}  // namespace

std::string_view tray_action_name(TrayAction action) {
  switch (action) {
    case TrayAction::refresh: return "refresh";
    case TrayAction::sign_out: return "sign-out";
  }
  return {};
}

std::string tray_action_menu_id(TrayAction action) {
  return std::string(menu_id_prefix) + std::string(tray_action_name(action));
}

std::optional<TrayAction> tray_action_of_menu_id(std::string_view id) {
  if (!id.starts_with(menu_id_prefix)) return std::nullopt;
  id.remove_prefix(menu_id_prefix.size());
  for (auto action : every_action)
    if (id == tray_action_name(action)) return action;
  return std::nullopt;
}

}  // namespace ostrel::tray_base
