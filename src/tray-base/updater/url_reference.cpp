#include "url_reference.h"

#include <cctype>

namespace ostrel::tray_base::updater {
namespace {

// ASCII only, whatever the process's locale.
bool is_scheme(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return false;
  for (char c : text)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Blanks, controls and bytes beyond ASCII are never valid on the wire;
// browsers send them percent-encoded.
std::string encode_unsafe_bytes(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

UrlParts split_url(std::string_view ref) {
  UrlParts parts;
  if (auto hash = ref.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(ref.substr(hash + 1));
    ref = ref.substr(0, hash);
  }
  if (auto question = ref.find('?'); question != std::string_view::npos) {
    parts.query = std::string(ref.substr(question + 1));
    ref = ref.substr(0, question);
  }
  if (auto colon = ref.find(':'); colon != std::string_view::npos) {
    auto candidate = ref.substr(0, colon);
    if (candidate.find('/') == std::string_view::npos && is_scheme(candidate)) {
      parts.scheme = std::string(candidate);
      ref.remove_prefix(colon + 1);
    }
  }
  if (ref.starts_with("//")) {
    ref.remove_prefix(2);
    auto end = ref.find('/');
    parts.authority = std::string(ref.substr(0, end));
    ref = end == std::string_view::npos ? std::string_view() : ref.substr(end);
  }
  parts.path = std::string(ref);
  return parts;
}

std::string join_url(const UrlParts& p) {
  std::string out;
  if (p.scheme) out += *p.scheme + ":";
  if (p.authority) out += "//" + *p.authority;
  // A path starting "//" without a host would read back as a host.
  else if (p.path.starts_with("//"))
    out += "/.";
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

std::string remove_dot_segments(std::string_view input) {
  std::string out;
  auto drop_last_segment = [&] {
    auto slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      auto next = input.find('/', input.front() == '/' ? 1 : 0);
      out += input.substr(0, next);
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return out;
}

std::string resolve_reference(std::string_view base_text, std::string_view reference) {
  const UrlParts base = split_url(base_text);
  const UrlParts ref = split_url(reference);
  UrlParts target;
  if (ref.scheme) {
    target = ref;
    target.path = remove_dot_segments(ref.path);
  } else {
    target.scheme = base.scheme;
    if (ref.authority) {
      target.authority = ref.authority;
      target.path = remove_dot_segments(ref.path);
      target.query = ref.query;
    } else {
      target.authority = base.authority;
      if (ref.path.empty()) {
        target.path = base.path;
        target.query = ref.query ? ref.query : base.query;
      } else {
        if (ref.path.front() == '/') {
          target.path = remove_dot_segments(ref.path);
        } else if (base.authority && base.path.empty()) {
          target.path = remove_dot_segments("/" + ref.path);
        } else {
          auto slash = base.path.rfind('/');
          std::string merged = slash == std::string::npos ? "" : base.path.substr(0, slash + 1);
          target.path = remove_dot_segments(merged + ref.path);
        }
        target.query = ref.query;
      }
    }
    target.fragment = ref.fragment;
  }
  return encode_unsafe_bytes(join_url(target));
}

bool is_https_url(std::string_view url) {
  auto scheme = split_url(url).scheme;
  if (!scheme || scheme->size() != 5) return false;
  for (auto& c : *scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *scheme == "https";
}

std::string without_fragment(std::string_view url) { return std::string(url.substr(0, url.find('#'))); }

std::string url_file_name(std::string_view url) {
  auto path = split_url(url).path;
  auto name = std::string_view(path).substr(path.rfind('/') + 1);
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    int high = -1, low = -1;
    if (name[i] == '%' && i + 2 < name.size() && (high = hex_value(name[i + 1])) >= 0 &&
        (low = hex_value(name[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace ostrel::tray_base::updater
