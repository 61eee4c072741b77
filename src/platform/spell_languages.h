// The spell-checking languages: the user's message languages, as the C
// library's message catalogues choose them, that have a dictionary.
#pragma once

#include <string>
#include <vector>

namespace ostrel::platform {

struct LocaleEnv {
  std::string language;     // LANGUAGE: a colon-separated priority list
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
};

LocaleEnv read_locale_env();

// The user's languages in priority order, without codeset or modifier
// ("de_DE", "en"). Like the message catalogues: LANGUAGE first, then the
// message locale (LC_ALL, else LC_MESSAGES, else LANG); nothing for the C
// locale, which also silences LANGUAGE.
std::vector<std::string> locale_languages(const LocaleEnv& env);

// Per language, the dictionary to use: the same name, else the bare
// language for a regional name ("de" for "de_AT"), else for a bare language
// its first regional dictionary in byte order ("de_DE" for "de"). In the
// languages' order, each dictionary once; empty when none is installed.
std::vector<std::string> spell_check_languages(const LocaleEnv& env, std::vector<std::string> installed);

}  // namespace ostrel::platform
