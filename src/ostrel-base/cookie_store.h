// The cookie file "cookies.json": the saved service cookies and the domain
// and cookie-name tests the rest of the shell shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/types.h"

namespace ostrel::base {

struct StoredCookie {
  std::string url;
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::int64_t expiration_date = 0;
  std::string same_site;
  bool operator==(const StoredCookie&) const = default;
};

// Protection at rest: DPAPI on Windows; elsewhere the bytes stay as they are
// and the file and its folder are made owner-only.
struct DataProtection {
  std::function<Result<std::string>(std::string_view)> protect;
  std::function<Result<std::string>(std::string_view)> unprotect;
};
DataProtection plain_protection();                  // identity
DataProtection app_protection(platform::App& app);  // the backend's facility
// Where the session has no keyring at all: written plain (the file is
// owner-only), while a sealed file left from another session still reads as
// unsealable and is kept aside rather than overwritten.
DataProtection unsealed_protection(platform::App& app);

bool is_service_domain(std::string_view host_or_domain);
std::string normalize_cookie_domain(std::string_view domain);
bool is_auth_cookie(std::string_view name);

// The engines keep no cookie whose name and value together are longer than
// this; one kept anyway is refused by the service with every request.
inline constexpr std::size_t max_cookie_bytes = 4096;
bool fits_cookie_limit(std::string_view name, std::string_view value);

// Nothing for a cookie of another site or one beyond max_cookie_bytes.
std::optional<StoredCookie> cookie_from_engine(const platform::EngineCookie& cookie);
void normalize_after_read(std::vector<StoredCookie>& records);

Result<std::filesystem::path> locate_cookie_file(platform::App& app);  // "app_data_dir: ..."
// One reading of the cookie file: the file is read and unsealed once.
struct CookieFileContents {
  // Nothing when missing, unreadable, malformed or empty.
  std::optional<std::vector<StoredCookie>> records;
  // The unsealing error of a file that exists in the sealed form but cannot be
  // opened now; nothing for a missing, plain or unsealable file.
  std::optional<std::string> unseal_failure;
  // Read as plain JSON text, as older versions wrote it.
  bool plain = false;
};
CookieFileContents read_cookie_file(const std::filesystem::path& path, const DataProtection& protection);
std::optional<std::vector<StoredCookie>> read_saved_cookies(const std::filesystem::path& path,
                                                            const DataProtection& protection);
std::optional<std::string> unseal_failure(const std::filesystem::path& path, const DataProtection& protection);
// Written whole through a temporary file; a sealed file that cannot be
// unsealed now is first kept beside it as "cookies.json.bad". `current` is
// what the caller read of `path` in the same turn of writes, so the file is
// not read again; without it, the file is read here.
Status write_saved_cookies(const std::filesystem::path& path, const std::vector<StoredCookie>& records,
                           const DataProtection& protection, const CookieFileContents& current);
Status write_saved_cookies(const std::filesystem::path& path, const std::vector<StoredCookie>& records,
                           const DataProtection& protection);
// A plain file with saved cookies, as read into `current`, is written again
// sealed: true when it was. Nothing happens where the protection leaves the
// bytes as they are (no keyring).
Result<bool> seal_plain_cookie_file(const std::filesystem::path& path, const CookieFileContents& current,
                                    const DataProtection& protection);
Status write_empty_cookie_list(const std::filesystem::path& path);
// The file kept aside as "cookies.json.bad" goes; none there is no error.
Status remove_kept_cookie_file(const std::filesystem::path& path);

std::string cookies_to_text(const std::vector<StoredCookie>& records);  // indented layout
// The largest cookie file read: far above the jar of one service (a few
// hundred cookies of at most 4 KiB), so a larger file is damaged and kept
// aside unread, rather than stalling every start.
inline constexpr std::size_t max_cookie_file_bytes = 4u << 20;
// Nothing when the text is longer than `max_bytes`, or not a cookie list.
std::optional<std::vector<StoredCookie>> parse_cookie_text(std::string_view text,
                                                           std::size_t max_bytes = max_cookie_file_bytes);

}  // namespace ostrel::base
