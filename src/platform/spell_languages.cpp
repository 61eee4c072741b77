#include "spell_languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ostrel::platform {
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

std::string dictionary_for(const std::string& language, const std::vector<std::string>& sorted_installed) {
  if (contains(sorted_installed, language)) return language;
  auto underscore = language.find('_');
  if (underscore != std::string::npos) {
    auto bare = language.substr(0, underscore);
    return contains(sorted_installed, bare) ? bare : "";
  }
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
  const std::string& locale = !env.lc_all.empty() ? env.lc_all : !env.lc_messages.empty() ? env.lc_messages : env.lang;
  auto main = language_of(locale);
  if (main.empty()) return {};
  std::vector<std::string> languages;
  std::string_view rest = env.language;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto language = language_of(rest.substr(0, colon));
    if (!language.empty() && !contains(languages, language)) languages.push_back(language);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  if (!contains(languages, main)) languages.push_back(main);
  return languages;
}

std::vector<std::string> spell_check_languages(const LocaleEnv& env, std::vector<std::string> installed) {
  std::sort(installed.begin(), installed.end());
  std::vector<std::string> chosen;
  for (const auto& language : locale_languages(env)) {
    auto dictionary = dictionary_for(language, installed);
    if (!dictionary.empty() && !contains(chosen, dictionary)) chosen.push_back(dictionary);
  }
  return chosen;
}

}  // namespace ostrel::platform
