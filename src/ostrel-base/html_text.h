// Outside text placed into pages of our own: shown as text, never as markup.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::base {

// `text` with &, <, >, " and ' written as character references, safe as
// element text and inside quoted attribute values.
std::string html_text(std::string_view text);

}  // namespace ostrel::base
