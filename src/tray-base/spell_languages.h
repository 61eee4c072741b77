// The spell-checking languages: the user's message languages, as the C
// library's message catalogues choose them, that have a dictionary.
#pragma once

#include <string>
#include <vector>

namespace ostrel::tray_base {

struct LocaleEnv {
  std::string language;     // LANGUAGE: a colon-separated priority list
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
};

LocaleEnv read_locale_env();

// The desktop's languages in priority order, without codeset or modifier
// ("de_DE", "en"): LANGUAGE's list, then the message locale's language and
// the locale's (LC_ALL alone when set, else LC_MESSAGES, then LANG). A C or
// POSIX value names none; unlike the message catalogues, it leaves the other
// variables' languages in force, since a person types in them all the same.
std::vector<std::string> locale_languages(const LocaleEnv& env);

// Per language, the dictionary to use: the same name, else the bare
// language for a regional name ("de" for "de_AT"), else for a bare language
// the region named after it or where most of its speakers are ("de_DE" for
// "de", "en_US" for "en"), else its first regional dictionary in byte order. In the
// languages' order, each dictionary once; empty when none is installed.
std::vector<std::string> spell_check_languages(const LocaleEnv& env, std::vector<std::string> installed);

}  // namespace ostrel::tray_base
