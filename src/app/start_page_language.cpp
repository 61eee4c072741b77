#include "start_page_language.h"

#include "platform/translation.h"

namespace ostrel::app {
namespace {

// Replaces the first `from` in `text`; false when there is none.
bool replace_first(std::string& text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

}  // namespace

std::string start_page_in_language(std::string_view html, std::string_view product_name) {
  std::string page(html);
  constexpr std::string_view loading = platform::translatable("Loading {name}…");
  auto english = platform::fill_placeholders(loading, {{"name", product_name}});
  auto translated = platform::translate(loading, {{"name", product_name}});
  if (translated == english || !replace_first(page, ">" + english + "<", ">" + translated + "<")) return page;
  // Translators: the language tag (BCP 47) of this translation, as HTML's lang attribute takes it: "zh-CN", "de".
  auto tag = platform::translate("en");
  replace_first(page, "<html lang=\"en\">", "<html lang=\"" + tag + "\">");
  return page;
}

}  // namespace ostrel::app
