#include "spelling.h"

#include <algorithm>
#include <mutex>

#include "core/diag_log.h"
#include "spell_languages.h"
#include "platform/translation.h"

namespace ostrel::tray_base {
namespace {

constexpr std::string_view dictionary_prefix = "spelling:";
constexpr std::string_view desktop_id = "spelling-desktop";

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> desktop_spelling(const std::vector<std::string>& installed) {
  return spell_check_languages(read_locale_env(), installed);
}

void apply_to_main_window(platform::App& app, TrayBase& tray, const std::vector<std::string>& languages) {
  auto window = app.get_window(tray.main_window_label);
  if (!window) return;
  auto applied = window->set_spell_checking_languages(languages);
  if (!applied && applied.kind() != ErrorKind::unavailable) log_failure(applied, "[spelling] languages");
}

}  // namespace

std::optional<std::vector<std::string>> stored_spelling(const PersistedSettings& settings) {
  auto it = settings.extra.find(std::string(spelling_key));
  if (it == settings.extra.end() || !it->second.is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& name : it->second) {
    if (!name.is_string()) return std::nullopt;
    names.push_back(name.get<std::string>());
  }
  return names;
}

std::vector<std::string> chosen_spelling(const std::optional<std::vector<std::string>>& stored,
                                         const std::vector<std::string>& desktop,
                                         const std::vector<std::string>& installed) {
  if (!stored) return desktop;
  std::vector<std::string> chosen;
  for (const auto& name : *stored)
    if (contains(installed, name) && !contains(chosen, name)) chosen.push_back(name);
  return chosen;
}

std::vector<std::string> toggled_spelling(std::vector<std::string> current, const std::string& dictionary) {
  auto it = std::find(current.begin(), current.end(), dictionary);
  if (it != current.end())
    current.erase(it);
  else
    current.push_back(dictionary);
  return current;
}

std::vector<std::string> spelling_languages(TrayBase& tray) {
  std::optional<std::vector<std::string>> stored;
  {
    std::lock_guard lock(tray.settings_mutex);
    stored = stored_spelling(tray.settings);
  }
  return chosen_spelling(stored, desktop_spelling(tray.dictionaries), tray.dictionaries);
}

std::optional<platform::MenuItem> spelling_menu(TrayBase& tray) {
  if (tray.dictionaries.empty()) return std::nullopt;
  bool own_choice;
  {
    std::lock_guard lock(tray.settings_mutex);
    own_choice = stored_spelling(tray.settings).has_value();
  }
  auto checked = spelling_languages(tray);
  auto names = tray.dictionaries;
  std::sort(names.begin(), names.end());
  platform::MenuItem menu{
      platform::MenuItemKind::submenu, "spelling", platform::translate("Spelling"), true, false, {}};
  for (const auto& name : names)
    menu.items.push_back({platform::MenuItemKind::check,
                          std::string(dictionary_prefix) + name,
                          name,
                          true,
                          contains(checked, name),
                          {}});
  menu.items.push_back({platform::MenuItemKind::separator, "", "", true, false, {}});
  menu.items.push_back({platform::MenuItemKind::check,
                        std::string(desktop_id),
                        platform::translate("Desktop Languages"),
                        true,
                        !own_choice,
                        {}});
  return menu;
}

bool handle_spelling_choice(platform::App& app, TrayBase& tray, const std::string& id) {
  bool to_desktop = id == desktop_id;
  if (!to_desktop && !id.starts_with(dictionary_prefix)) return false;
  std::string dictionary = id.substr(to_desktop ? id.size() : dictionary_prefix.size());
  if (!to_desktop && !contains(tray.dictionaries, dictionary)) return true;  // a menu from before
  auto current = spelling_languages(tray);
  {
    std::lock_guard lock(tray.settings_mutex);
    if (to_desktop)
      tray.settings.extra.erase(std::string(spelling_key));
    else
      tray.settings.extra[std::string(spelling_key)] = toggled_spelling(current, dictionary);
    log_failure(save_settings(tray.settings_path, tray.settings), "[settings] save");
  }
  apply_to_main_window(app, tray, spelling_languages(tray));
  return true;
}

}  // namespace ostrel::tray_base
