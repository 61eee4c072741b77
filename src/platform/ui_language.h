// Which of the program's catalogs serves a user who prefers these languages,
// as the system names them ("zh-CN", "zh-Hant-TW", "de-DE", "en-US").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

// The catalog (its gettext name: "zh_CN", "de") for the first language in
// `preferred` that the program speaks; nothing when that is English or none
// is spoken. Chinese goes by script, then region: Hant, TW, HK and MO read
// Traditional, the rest Simplified.
std::optional<std::string> catalog_for_languages(const std::vector<std::string>& preferred,
                                                 const std::vector<std::string_view>& catalogs);

}  // namespace ostrel::platform
