// The compiled catalogs a program carries inside (Windows builds), one per
// language, as msgfmt writes them.
#pragma once

#include <span>
#include <string_view>

namespace ostrel::embedded {

struct Catalog {
  std::string_view language;  // gettext's name: "zh_CN", "de"
  std::string_view mo;
};

std::span<const Catalog> catalogs();

}  // namespace ostrel::embedded
