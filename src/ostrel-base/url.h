// Just enough of URL structure for the shell's decisions: scheme, host,
// path as the URL holds it (percent-encoded), and replacing the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::base {

struct Url {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::optional<std::string> userinfo;
  std::string host;  // lower case; empty when the URL has none
  std::string port;
  std::string path;  // as written, not decoded
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::optional<std::string> host_name() const;  // nothing when empty
  std::string text() const;
};

// Nothing for text without a scheme, with a malformed authority, or an
// http(s) address without a host.
std::optional<Url> parse_url(std::string_view text);

// A copy with another host; nothing when the URL takes no host or the host
// is not a plain host name.
std::optional<Url> with_host(const Url& url, std::string_view host);

std::string ascii_lower(std::string_view text);
std::string_view strip_leading_dots(std::string_view text);

}  // namespace ostrel::base
