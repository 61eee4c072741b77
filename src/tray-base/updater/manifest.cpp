#include "manifest.h"

#include <cctype>

namespace ostrel::tray_base::updater {
namespace {

Error bad(const std::string& what) { return make_error(ErrorKind::invalid_input, "invalid release manifest: " + what); }

// An optional string member: absent and null are both "not set".
Result<std::optional<std::string>> optional_string(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return bad(std::string("`") + key + "` must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

Status check_absolute_url(const std::string& url, const std::string& where) {
  auto scheme_end = url.find("://");
  bool scheme_ok =
      scheme_end != std::string::npos && scheme_end > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
      url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == scheme_end;
  if (!scheme_ok || scheme_end + 3 >= url.size()) return bad(where + " is not an absolute URL: " + url);
  return {};
}

}  // namespace

Result<ReleaseManifest> interpret_manifest(const nlohmann::json& doc) {
  if (!doc.is_object()) return bad("expected a JSON object");
  ReleaseManifest m;

  auto version = optional_string(doc, "version");
  if (!version) return version.error();
  if (!*version) {
    version = optional_string(doc, "name");
    if (!version) return version.error();
  }
  if (!*version) return bad("missing field `version`");
  auto parsed = parse_version(strip_v_prefix(**version));
  if (!parsed) return parsed.error();
  m.version = std::move(*parsed);

  auto notes = optional_string(doc, "notes");
  if (!notes) return notes.error();
  m.notes = std::move(*notes);

  auto pub_date = optional_string(doc, "pub_date");
  if (!pub_date) return pub_date.error();
  if (*pub_date) {
    auto ts = parse_rfc3339(**pub_date);
    if (!ts) return make_error(ErrorKind::invalid_input, "invalid value for `pub_date`: " + ts.message());
    m.pub_date = std::move(*pub_date);
  }

  auto platforms = doc.find("platforms");
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return bad("`platforms` must be an object");
    std::map<std::string, PackageEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) return bad("platform `" + key + "` must be an object");
      auto url = optional_string(value, "url");
      if (!url) return url.error();
      auto signature = optional_string(value, "signature");
      if (!signature) return signature.error();
      if (!*url) return bad("missing field `url` for platform `" + key + "`");
      if (!*signature) return bad("missing field `signature` for platform `" + key + "`");
      if (auto st = check_absolute_url(**url, "`url` of platform `" + key + "`"); !st) return st.error();
      entries[key] = PackageEntry{std::move(**url), std::move(**signature)};
    }
    m.platforms = std::move(entries);
    return m;
  }

  auto url = optional_string(doc, "url");
  if (!url) return url.error();
  if (!*url) return make_error(ErrorKind::invalid_input, "the `url` field was not set on the updater response");
  if (auto st = check_absolute_url(**url, "`url`"); !st) return st.error();
  auto signature = optional_string(doc, "signature");
  if (!signature) return signature.error();
  if (!*signature)
    return make_error(ErrorKind::invalid_input, "the `signature` field was not set on the updater response");
  m.url = std::move(*url);
  m.signature = std::move(*signature);
  return m;
}

Result<ReleaseManifest> parse_manifest(std::string_view body) {
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded())
    return make_error(ErrorKind::invalid_input, "invalid release JSON: the response body is not valid JSON");
  return interpret_manifest(doc);
}

std::vector<std::string> platform_keys(std::string_view os, std::string_view arch,
                                       const std::optional<std::string>& installer_kind) {
  std::string base = std::string(os) + "-" + std::string(arch);
  std::vector<std::string> keys;
  if (installer_kind) keys.push_back(base + "-" + *installer_kind);
  keys.push_back(base);
  return keys;
}

Result<PackageEntry> select_package(const ReleaseManifest& manifest, const std::vector<std::string>& keys) {
  if (!manifest.platforms) {
    if (!keys.empty()) return PackageEntry{*manifest.url, *manifest.signature};
  } else {
    for (const auto& key : keys)
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  }
  std::string list;
  for (const auto& key : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
  return make_error(ErrorKind::invalid_input,
                    "None of the fallback platforms `[" + list + "]` were found in the response `platforms` object");
}

}  // namespace ostrel::tray_base::updater
