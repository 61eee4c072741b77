#include "mailto_link.h"

#include <optional>
#include <vector>

#include "tray-base/updater/url_reference.h"
#include "url.h"

namespace ostrel::base {
namespace {

using tray_base::updater::hex_value;
using tray_base::updater::percent_encode_component;

constexpr std::string_view scheme = "mailto:";

// Decodes %XX; nothing for a broken escape.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// Recipients of one address list; an error for one without an "@".
Result<std::size_t> count_recipients(std::string_view decoded) {
  std::size_t count = 0;
  for (auto address : split(decoded, ',')) {
    while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
    while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
    if (address.empty()) continue;
    if (address.find('@') == std::string_view::npos)
      return make_error(ErrorKind::invalid_input, "mailto: a recipient without @");
    ++count;
  }
  return count;
}

}  // namespace

Status check_mailto(std::string_view link) {
  if (link.size() > max_mailto_length)
    return make_error(ErrorKind::invalid_input, "mailto: longer than " + std::to_string(max_mailto_length));
  if (ascii_lower(link.substr(0, scheme.size())) != scheme)
    return make_error(ErrorKind::invalid_input, "mailto: not a mailto: link");
  if (has_control(link)) return make_error(ErrorKind::invalid_input, "mailto: control characters");
  std::string_view rest = link.substr(scheme.size());
  if (rest.find('#') != std::string_view::npos) return make_error(ErrorKind::invalid_input, "mailto: a fragment");

  auto query_at = rest.find('?');
  auto to = percent_decode(rest.substr(0, query_at));
  if (!to) return make_error(ErrorKind::invalid_input, "mailto: a broken percent escape");
  // Decoded line breaks in an address or header would become new headers.
  if (has_control(*to)) return make_error(ErrorKind::invalid_input, "mailto: control characters in the address");
  auto recipients = count_recipients(*to);
  if (!recipients) return recipients.error();
  std::size_t total = *recipients;

  if (query_at != std::string_view::npos) {
    for (auto field : split(rest.substr(query_at + 1), '&')) {
      if (field.empty()) continue;
      auto eq = field.find('=');
      if (eq == std::string_view::npos) return make_error(ErrorKind::invalid_input, "mailto: a header without a value");
      auto name = percent_decode(field.substr(0, eq));
      auto value = percent_decode(field.substr(eq + 1));
      if (!name || !value) return make_error(ErrorKind::invalid_input, "mailto: a broken percent escape");
      auto lower = ascii_lower(*name);
      if (lower.empty() || has_control(lower)) return make_error(ErrorKind::invalid_input, "mailto: a bad header name");
      // Only the body may hold line breaks.
      if (lower != "body" && has_control(*value))
        return make_error(ErrorKind::invalid_input, "mailto: control characters in a header");
      if (lower == "to" || lower == "cc" || lower == "bcc") {
        auto more = count_recipients(*value);
        if (!more) return more.error();
        total += *more;
      }
    }
  }
  if (total > max_mailto_recipients)
    return make_error(ErrorKind::invalid_input,
                      "mailto: more than " + std::to_string(max_mailto_recipients) + " recipients");
  return {};
}

Result<std::string> compose_url(std::string_view url_template, std::string_view service_domain, std::string_view link) {
  const std::string encoded = percent_encode_component(link);
  std::string out;
  for (std::size_t i = 0; i < url_template.size();) {
    if (url_template.substr(i).starts_with("{service}")) {
      out += service_domain;
      i += 9;
    } else if (url_template.substr(i).starts_with("{mailto}")) {
      out += encoded;
      i += 8;
    } else {
      out += url_template[i++];
    }
  }
  auto url = parse_url(out);
  if (!url || url->scheme != "https" || url->host.empty())
    return make_error(ErrorKind::invalid_input, "compose address: not an https address");
  return out;
}

}  // namespace ostrel::base
