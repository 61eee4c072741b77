// Reference resolution for redirect targets, the way browsers resolve a
// "Location" against the address that answered (RFC 3986, section 5.2).
// Both HTTP clients use it, so a redirect goes to the same place on each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::tray_base::updater {

struct UrlParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Splits a URI reference into its five parts. A text before ':' counts as a
// scheme only when it is one (a letter, then letters, digits, '+', '-', '.').
UrlParts split_url(std::string_view reference);
std::string join_url(const UrlParts& parts);

// RFC 3986 "remove_dot_segments".
std::string remove_dot_segments(std::string_view path);

// The target of `reference` seen from the absolute address `base`.
std::string resolve_reference(std::string_view base, std::string_view reference);

// Whether the address uses the https scheme (any letter case).
bool is_https_url(std::string_view url);

// The address as it goes on the wire: without its fragment.
std::string without_fragment(std::string_view url);

// The last segment of the address's path, percent-decoded ("" when the path
// ends in '/').
std::string url_file_name(std::string_view url);

// The value of one hexadecimal digit, -1 for any other character.
int hex_value(char c);

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX: the
// text fits into any part of an address.
std::string percent_encode_component(std::string_view text);

}  // namespace ostrel::tray_base::updater
