// The user's language on Windows: the catalogs compiled into the program,
// chosen by the user's display languages in their order of preference.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/embedded_catalogs.h"
#include "platform/mo_catalog.h"
#include "platform/native_backend.h"
#include "platform/translation.h"
#include "platform/ui_language.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {
namespace {

// Set once at start, read from every thread afterwards.
std::optional<MoCatalog> chosen;

std::string catalog_lookup(std::string_view english) {
  if (!chosen) return {};
  auto found = chosen->find(english);
  return found ? std::string(*found) : std::string();
}

// "zh-CN", "en-US", ... in the user's order; the UI language alone when the
// list is not to be had.
std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  ULONG count = 0;
  ULONG chars = 0;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &chars) && chars > 0) {
    std::wstring buffer(chars, L'\0');
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &chars)) {
      for (const wchar_t* at = buffer.c_str(); *at; at += wcslen(at) + 1) out.push_back(narrow(at));
    }
  }
  if (out.empty()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0)
      out.push_back(narrow(name));
  }
  return out;
}

std::string catalog_plural_lookup(std::string_view singular, std::string_view plural, std::uint64_t n) {
  if (!chosen) return {};
  auto found = chosen->find_plural(singular, plural, n);
  return found ? std::string(*found) : std::string();
}

}  // namespace
}  // namespace ostrel::platform::win32

// The entry point platform/native_backend.h declares.
void ostrel::platform::use_native_translations() {
  using win32::catalog_lookup;
  using win32::catalog_plural_lookup;
  using win32::chosen;
  using win32::preferred_languages;
  std::vector<std::string_view> names;
  for (const auto& catalog : embedded::catalogs()) names.push_back(catalog.language);
  auto language = catalog_for_languages(preferred_languages(), names);
  if (!language) return;
  for (const auto& catalog : embedded::catalogs()) {
    if (catalog.language != *language) continue;
    // The build compiled it: a catalog that does not read leaves English.
    auto parsed = MoCatalog::parse(catalog.mo);
    if (!parsed) return;
    chosen = std::move(*parsed);
    set_translation_lookup(catalog_lookup);
    set_plural_lookup(catalog_plural_lookup);
  }
}
