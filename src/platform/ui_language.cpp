#include "ui_language.h"

#include <algorithm>

namespace ostrel::platform {
namespace {

std::vector<std::string> subtags(std::string_view tag) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : tag) {
    if (c == '-' || c == '_') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool has(const std::vector<std::string_view>& catalogs, std::string_view name) {
  return std::find(catalogs.begin(), catalogs.end(), name) != catalogs.end();
}

// The catalog names one language tag may be served by, best first.
std::vector<std::string> candidates(std::string_view tag) {
  auto parts = subtags(tag);
  std::string language = lower(parts[0]);
  std::string script;
  std::string region;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() == 4 && script.empty() && region.empty())
      script = lower(parts[i]);
    else if ((parts[i].size() == 2 || parts[i].size() == 3) && region.empty())
      region = upper(parts[i]);
  }
  if (language == "zh") {
    bool traditional = script == "hant" || (script.empty() && (region == "TW" || region == "HK" || region == "MO"));
    return {traditional ? "zh_TW" : "zh_CN"};
  }
  std::vector<std::string> out;
  if (!region.empty()) out.push_back(language + "_" + region);
  out.push_back(language);
  return out;
}

}  // namespace

std::optional<std::string> catalog_for_languages(const std::vector<std::string>& preferred,
                                                 const std::vector<std::string_view>& catalogs) {
  for (const auto& tag : preferred) {
    if (tag.empty()) continue;
    auto names = candidates(tag);
    if (names.back() == "en") return std::nullopt;  // the sources' own language
    for (const auto& name : names)
      if (has(catalogs, name)) return name;
  }
  return std::nullopt;
}

}  // namespace ostrel::platform
