// Spell checking of a web context, with the dictionaries Enchant can load.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace ostrel::platform::gtk {

// The dictionaries installed for Enchant, the library WebKit checks with.
std::vector<std::string> installed_dictionaries();

// On with these languages; off (the engine's default) when there are none.
void apply_spell_checking(WebKitWebContext* context, const std::vector<std::string>& languages);

}  // namespace ostrel::platform::gtk
