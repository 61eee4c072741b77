// The user's language on Linux: glibc's gettext with the catalogs the package
// installs, chosen by LANGUAGE, LC_ALL, LC_MESSAGES and LANG as in every
// GNOME program.
#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/native_backend.h"
#include "core/program_path.h"
#include "platform/translation.h"

namespace ostrel::platform::gtk {
namespace {

const std::string domain(translation_domain);

std::string gettext_lookup(std::string_view english) {
  std::string key(english);
  const char* found = dgettext(domain.c_str(), key.c_str());
  // dgettext hands back the key itself when it has no translation.
  if (found == nullptr || key == found) return {};
  return found;
}

std::string gettext_plural_lookup(std::string_view singular, std::string_view plural, std::uint64_t n) {
  std::string one(singular);
  std::string many(plural);
  const char* found = dngettext(domain.c_str(), one.c_str(), many.c_str(), static_cast<unsigned long>(n));
  if (found == nullptr || one == found || many == found) return {};
  return found;
}

}  // namespace
}  // namespace ostrel::platform::gtk

// The entry point platform/native_backend.h declares.
void ostrel::platform::use_native_translations() {
  using gtk::domain;
  // GTK sets the whole locale when it starts; messages and the character set
  // are needed earlier, for the first texts.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  // <prefix>/bin/ostrel-mail reads <prefix>/share/locale: /usr/share/locale
  // when installed, the build's own catalogs when run from the build.
  if (auto program = current_executable()) {
    auto folder = program->parent_path().parent_path() / "share" / "locale";
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) bindtextdomain(domain.c_str(), folder.c_str());
  }
  bind_textdomain_codeset(domain.c_str(), "UTF-8");
  set_translation_lookup(gtk::gettext_lookup);
  set_plural_lookup(gtk::gettext_plural_lookup);
}
