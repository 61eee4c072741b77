// The one way a text reaches the user: looked up in the user's language.
// English texts in the sources are the catalogs' keys (gettext's msgids);
// `translate` and `translatable` are the keywords the build extracts them by.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrel::platform {

// The catalogs' name: the .mo files are <language>/LC_MESSAGES/ostrel-mail.mo.
inline constexpr std::string_view translation_domain = "ostrel-mail";

// Marks an English text where it is defined, for a lookup where it is shown.
constexpr std::string_view translatable(std::string_view english) { return english; }

// A "{name}" in a text, filled in after the lookup so a translation may move it.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// The user's language's form of `english`; `english` itself when no catalog
// has it. Any thread.
std::string translate(std::string_view english);
std::string translate(std::string_view english, std::initializer_list<Placeholder> values);

// A text that counts: the form of the user's language for `n` ("{count}
// matches"), English's `singular` for 1 and `plural` otherwise when no
// catalog has it. `n` is not filled in by itself: pass it as a placeholder.
std::string translate_plural(std::string_view singular, std::string_view plural, std::uint64_t n,
                             std::initializer_list<Placeholder> values = {});

// `text` with each "{name}" of `values` replaced; other braces stay as they are.
std::string fill_placeholders(std::string_view text, std::initializer_list<Placeholder> values);

// Answers with the translation of `english`, or with nothing (empty) when
// there is none. Set once at start, before any thread that shows text;
// nullptr goes back to English.
using TranslationLookup = std::string (*)(std::string_view english);
void set_translation_lookup(TranslationLookup lookup);
using PluralLookup = std::string (*)(std::string_view singular, std::string_view plural, std::uint64_t n);
void set_plural_lookup(PluralLookup lookup);

}  // namespace ostrel::platform
