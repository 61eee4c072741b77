// The embedded start page in the user's language.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::app {

// `html` with its loading sentence and its lang attribute in the user's
// language; the very bytes of `html` when the language is English or the
// page does not hold the sentence.
std::string start_page_in_language(std::string_view html, std::string_view product_name);

}  // namespace ostrel::app
