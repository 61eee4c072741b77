#include "gtk.spelling.h"

#include <enchant.h>

namespace ostrel::platform::gtk {

std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> names;
  EnchantBroker* broker = enchant_broker_init();
  if (!broker) return names;
  enchant_broker_list_dicts(
      broker,
      [](const char* tag, const char*, const char*, const char*, void* data) {
        if (tag) static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
      },
      &names);
  enchant_broker_free(broker);
  return names;
}

void apply_spell_checking(WebKitWebContext* context, const std::vector<std::string>& languages) {
  if (languages.empty()) {
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    return;
  }
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace ostrel::platform::gtk
