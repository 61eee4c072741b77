// Spell checking languages: the desktop's, unless the user chose dictionaries
// in the tray menu; that choice is kept in the settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "state.h"

namespace ostrel::tray_base {

inline constexpr std::string_view spelling_key = "spellCheckingLanguages";

// The user's choice: nothing when they made none, or when the stored value
// is not a list of names (then the desktop's languages apply, as before).
std::optional<std::vector<std::string>> stored_spelling(const PersistedSettings& settings);

// The dictionaries to check with: those of the user's choice that are
// installed, in its order; without a choice, the desktop's.
std::vector<std::string> chosen_spelling(const std::optional<std::vector<std::string>>& stored,
                                         const std::vector<std::string>& desktop,
                                         const std::vector<std::string>& installed);

// `current` with `dictionary` switched: taken out when in it, else added last.
std::vector<std::string> toggled_spelling(std::vector<std::string> current, const std::string& dictionary);

// What the main window checks with now (settings and the desktop's locale).
std::vector<std::string> spelling_languages(TrayBase& tray);

// The tray's "Spelling" submenu: a check item per installed dictionary and
// "Desktop Languages"; nothing where the engine has no dictionaries to offer.
std::optional<platform::MenuItem> spelling_menu(TrayBase& tray);

// A choice from that submenu: saved and applied to the main window; the
// caller refreshes the menu. False for an id that is not the submenu's. UI thread.
bool handle_spelling_choice(platform::App& app, TrayBase& tray, const std::string& id);

}  // namespace ostrel::tray_base
