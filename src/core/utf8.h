// UTF-8 well-formedness (RFC 3629: no overlongs, no surrogates, <= U+10FFFF).
#pragma once

#include <string_view>

namespace ostrel {

bool is_valid_utf8(std::string_view text);

}  // namespace ostrel
