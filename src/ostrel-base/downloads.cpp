#include "downloads.h"

#include <array>
#include <cstdlib>
#include <system_error>

#include "core/path_text.h"
#include "core/utf8.h"
#include "url.h"

namespace ostrel::base {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view fallback_name = "download";

std::optional<fs::path> user_profile() {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(L"USERPROFILE");
#else
  const char* value = std::getenv("USERPROFILE");
#endif
  if (!value) return std::nullopt;
  return fs::path(value);
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// A dangling link counts as taken: writing through it would leave the folder.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return status.type() != fs::file_type::not_found;
}

bool is_device_name(std::string_view name) {
  auto stem = ascii_lower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (auto device : plain)
    if (stem == device) return true;
  return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// At most `max_bytes` of `text`, cut before a character, never inside one.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Names longer than this after their last dot have no extension to keep.
constexpr std::size_t longest_kept_extension = 32;

struct NameParts {
  std::string stem;
  std::string extension;  // with its dot, or empty
};

NameParts split_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > longest_kept_extension + 1)
    return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// The stem cut so that it, `suffix` and the extension fit; trailing dots and
// blanks a cut may leave are dropped, as Windows would.
std::string fitted(const NameParts& parts, std::string_view suffix, std::size_t max_bytes) {
  // Only a bound far below any file system's leaves no room for a stem.
  if (max_bytes <= suffix.size() + parts.extension.size()) return std::string(utf8_prefix(fallback_name, max_bytes));
  std::size_t room = max_bytes - suffix.size() - parts.extension.size();
  std::string stem(utf8_prefix(parts.stem, room));
  if (stem.size() < parts.stem.size())
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  if (stem.empty()) stem = utf8_prefix(fallback_name, room);
  return stem + std::string(suffix) + parts.extension;
}

}  // namespace

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  return fitted(split_name(name), "", max_bytes);
}

fs::path downloads_folder(platform::App& app) {
  if (auto known = app.downloads_dir()) return *known;
  if (auto profile = user_profile()) return *profile / "Downloads";
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? fs::path("Downloads") : cwd / "Downloads";
}

std::string safe_file_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    bool reserved =
        c < 0x20 || c == 0x7f || std::string_view("/\\<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
    out += reserved ? '_' : static_cast<char>(c);
  }
  // Windows drops trailing dots and blanks, which would turn "." and ".."
  // into the folder itself.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (!out.empty() && is_device_name(out)) out.insert(0, "_");
  return out;
}

std::string download_file_name(const std::string& url, const fs::path& proposed) {
  std::string chosen;
  if (proposed.has_filename()) chosen = path_to_utf8(proposed.filename());
  if (chosen.empty()) {
    auto parsed = parse_url(url);
    if (parsed && !parsed->path.empty() && parsed->path.front() == '/')
      chosen = parsed->path.substr(parsed->path.rfind('/') + 1);
  }
  auto safe = safe_file_name(chosen);
  return safe.empty() ? std::string(fallback_name) : safe_file_name(fit_file_name(safe));
}

fs::path free_target(const fs::path& folder, const std::string& name) {
  auto candidate = folder / from_utf8(name);
  if (!entry_exists(candidate)) return candidate;

  auto parts = split_name(name);
  if (!is_valid_utf8(parts.extension)) parts.extension.clear();
  if (!is_valid_utf8(parts.stem)) parts.stem = fallback_name;

  for (int counter = 1; counter <= 9999; ++counter) {
    auto numbered = fitted(parts, " (" + std::to_string(counter) + ")", max_file_name_bytes);
    auto path = folder / from_utf8(numbered);
    if (!entry_exists(path)) return path;
  }
  return candidate;
}

fs::path download_target(platform::App& app, const std::string& url, const fs::path& proposed) {
  auto folder = downloads_folder(app);
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return free_target(folder, download_file_name(url, proposed));
}

}  // namespace ostrel::base
