#include "translation.h"

#include <atomic>

namespace ostrel::platform {
namespace {

std::atomic<TranslationLookup> current_lookup{nullptr};
std::atomic<PluralLookup> current_plural_lookup{nullptr};

}  // namespace

void set_translation_lookup(TranslationLookup lookup) { current_lookup.store(lookup); }
void set_plural_lookup(PluralLookup lookup) { current_plural_lookup.store(lookup); }

std::string translate_plural(std::string_view singular, std::string_view plural, std::uint64_t n,
                             std::initializer_list<Placeholder> values) {
  if (auto lookup = current_plural_lookup.load()) {
    auto found = lookup(singular, plural, n);
    if (!found.empty()) return fill_placeholders(found, values);
  }
  return fill_placeholders(n == 1 ? singular : plural, values);
}

std::string translate(std::string_view english) {
  if (english.empty()) return {};  // gettext's empty key is the catalog's header
  if (auto lookup = current_lookup.load()) {
    auto found = lookup(english);
    if (!found.empty()) return found;
  }
  return std::string(english);
}

std::string translate(std::string_view english, std::initializer_list<Placeholder> values) {
  return fill_placeholders(translate(english), values);
}

std::string fill_placeholders(std::string_view text, std::initializer_list<Placeholder> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto open = text.find('{', at);
    if (open == std::string_view::npos) break;
    auto close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    auto name = text.substr(open + 1, close - open - 1);
    const Placeholder* match = nullptr;
    for (const auto& value : values)
      if (value.name == name) match = &value;
    out.append(text.substr(at, open - at));
    if (match) {
      out.append(match->value);
      at = close + 1;
    } else {
      // Not ours: keep the brace and look again right after it.
      out.push_back('{');
      at = open + 1;
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace ostrel::platform
