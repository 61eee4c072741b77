#include "spell_languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ostrel::tray_base {
namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string language_of(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return "";
  return std::string(locale);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The region of a bare language's usual dictionary: mostly the language's
// own name in capitals; these differ.
std::string home_region(const std::string& language) {
  static const std::pair<std::string_view, std::string_view> differing[] = {
      {"en", "US"}, {"sv", "SE"}, {"da", "DK"}, {"nb", "NO"}, {"nn", "NO"}, {"cs", "CZ"}, {"el", "GR"},
      {"uk", "UA"}, {"ja", "JP"}, {"ko", "KR"}, {"zh", "CN"}, {"ca", "ES"}, {"eu", "ES"}, {"gl", "ES"},
  };
  for (auto [bare, region] : differing)
    if (language == bare) return std::string(region);
  std::string region = language;
  for (auto& c : region) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return region;
}

std::string dictionary_for(const std::string& language, const std::vector<std::string>& sorted_installed) {
  if (contains(sorted_installed, language)) return language;
  auto underscore = language.find('_');
  if (underscore != std::string::npos) {
    auto bare = language.substr(0, underscore);
    return contains(sorted_installed, bare) ? bare : "";
  }
  // A bare language: the region it is named after ("de_DE", "fr_FR"), or
  // the one most of its speakers write in, else the first in byte order.
  std::string home = language + "_" + home_region(language);
  if (contains(sorted_installed, home)) return home;
  for (const auto& name : sorted_installed)
    if (name.size() > language.size() && name.compare(0, language.size(), language) == 0 &&
        name[language.size()] == '_')
      return name;
  return "";
}

}  // namespace

LocaleEnv read_locale_env() {
  return {env_text("LANGUAGE"), env_text("LC_ALL"), env_text("LC_MESSAGES"), env_text("LANG")};
}

std::vector<std::string> locale_languages(const LocaleEnv& env) {
  std::vector<std::string> languages;
  auto add = [&languages](std::string_view locale) {
    auto language = language_of(locale);
    if (!language.empty() && !contains(languages, language)) languages.push_back(language);
  };
  std::string_view rest = env.language;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    add(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  if (!env.lc_all.empty()) {
    add(env.lc_all);
  } else {
    add(env.lc_messages);
    add(env.lang);
  }
  return languages;
}

std::vector<std::string> spell_check_languages(const LocaleEnv& env, std::vector<std::string> installed) {
  std::sort(installed.begin(), installed.end());
  std::vector<std::string> chosen;
  for (const auto& language : locale_languages(env)) {
    // A bare language after a regional one of it ("pt_BR:pt") is its fallback.
    bool bare = language.find('_') == std::string::npos;
    if (bare && std::any_of(chosen.begin(), chosen.end(), [&language](const std::string& name) {
          return name == language || name.starts_with(language + "_");
        }))
      continue;
    auto dictionary = dictionary_for(language, installed);
    if (!dictionary.empty() && !contains(chosen, dictionary)) chosen.push_back(dictionary);
  }
  return chosen;
}

}  // namespace ostrel::tray_base
