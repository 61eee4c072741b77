#include "url.h"

#include "tray-base/updater/url_reference.h"

namespace ostrel::base {
namespace {

bool is_special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool valid_host_name(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[')
    return host.size() > 2 && host.back() == ']' &&
           host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f ||
        std::string_view("/?#@[]\\:<>^|%").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view strip_leading_dots(std::string_view text) {
  auto first = text.find_first_not_of('.');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::optional<std::string> Url::host_name() const {
  if (host.empty()) return std::nullopt;
  return host;
}

std::string Url::text() const {
  // Appended piece by piece: GCC 12 misreports chained string + here.
  std::string out;
  out.append(scheme).append(":");
  if (has_authority) {
    out.append("//");
    if (userinfo) out.append(*userinfo).append("@");
    out.append(host);
    if (!port.empty()) out.append(":").append(port);
  }
  out.append(path);
  if (query) out.append("?").append(*query);
  if (fragment) out.append("#").append(*fragment);
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  // The one splitter of URI references; only an absolute address is a Url.
  auto parts = tray_base::updater::split_url(text);
  if (!parts.scheme) return std::nullopt;

  Url url;
  url.scheme = ascii_lower(*parts.scheme);
  url.query = std::move(parts.query);
  url.fragment = std::move(parts.fragment);
  url.path = std::move(parts.path);
  if (parts.authority) {
    url.has_authority = true;
    std::string_view authority = *parts.authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      auto after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        url.port = std::string(after.substr(1));
      }
    } else if (auto port = authority.find(':'); port != std::string_view::npos) {
      host = authority.substr(0, port);
      url.port = std::string(authority.substr(port + 1));
    }
    if (url.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    if (!host.empty() && !valid_host_name(host)) return std::nullopt;
    url.host = ascii_lower(host);
    if (is_special(url.scheme)) {
      if (url.host.empty()) return std::nullopt;
      if (url.path.empty()) url.path.push_back('/');  // assigning "/" trips a GCC 12 false warning
    }
  } else if (is_special(url.scheme)) {
    return std::nullopt;
  }
  return url;
}

std::optional<Url> with_host(const Url& url, std::string_view host) {
  if (!url.has_authority || !valid_host_name(host)) return std::nullopt;
  Url copy = url;
  copy.host = ascii_lower(host);
  return copy;
}

}  // namespace ostrel::base
