// The start page and the icon set, compiled into the program byte for byte.
#pragma once

#include <string_view>

namespace ostrel::embedded {
extern const std::string_view index_html;       // the start page, "/index.html"
extern const std::string_view icon_32_png;      // 32 x 32
extern const std::string_view icon_128_png;     // 128 x 128
extern const std::string_view icon_128_2x_png;  // 128 x 128 at double density (256 px)
extern const std::string_view icon_icns;
extern const std::string_view icon_ico;
}  // namespace ostrel::embedded
