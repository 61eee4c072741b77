// "cookies.json" on disk: located in the data folder, read in either form,
// written whole through a temporary file and a rename.
#include <mutex>
#include <system_error>

#include "cookie_store.h"
#include "core/diag_log.h"
#include "core/durable_file.h"
#include "core/whole_file.h"
#include "tray-base/state.h"

namespace ostrel::base {
namespace {

namespace fs = std::filesystem;

// Every write of the process uses the same temporary name, so writes take turns.
std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Creates the file's folder and its missing ancestors; a folder created here
// is for its owner only, as it holds the session.
Status make_parent_folder(const fs::path& file) {
  if (!file.has_parent_path()) return {};
  std::error_code ec;
  bool created = fs::create_directories(file.parent_path(), ec);
  if (ec) return make_error(ErrorKind::platform, "mkdir: " + ec.message());
  if (created) fs::permissions(file.parent_path(), fs::perms::owner_all, ec);
  return {};
}

// A sealed file that cannot be opened now (another key, a locked keyring) may
// still be opened later: it is moved aside rather than overwritten.
void keep_unsealable_file(const fs::path& path, const std::string& failure) {
  auto kept = keep_aside_as_bad(path);
  if (!kept)
    log_line("[cookies] could not keep the unreadable cookie file (" + failure + "): " + kept.message());
  else
    log_line("[cookies] kept the cookie file that cannot be unsealed (" + failure + ") as " +
             kept->filename().string());
}

// No jar is that large: the file is damaged. Reading it would stall every
// start, so it is moved aside once and the session starts empty.
void keep_oversized_file(const fs::path& path, const std::string& why) {
  auto kept = keep_aside_as_bad(path);
  if (!kept)
    log_line("[cookies] " + why + ", and could not be kept aside: " + kept.message());
  else
    log_line("[cookies] " + why + ": kept aside as " + kept->filename().string() + ", not read");
}

bool starts_as_plain_json(std::string_view bytes) {
  auto first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '[';
}

}  // namespace

DataProtection plain_protection() {
  auto same = [](std::string_view bytes) -> Result<std::string> { return std::string(bytes); };
  return {same, same};
}

DataProtection app_protection(platform::App& app) {
  return {[&app](std::string_view plain) { return app.protect(plain); },
          [&app](std::string_view sealed) { return app.unprotect(sealed); }};
}

DataProtection unsealed_protection(platform::App& app) {
  return {[](std::string_view plain) -> Result<std::string> { return std::string(plain); },
          [&app](std::string_view sealed) { return app.unprotect(sealed); }};
}

Result<fs::path> locate_cookie_file(platform::App& app) {
  auto folder = tray_base::app_data_dir(app);
  if (!folder) return make_error(folder.kind(), "app_data_dir: " + folder.message());
  return *folder / "cookies.json";
}

CookieFileContents read_cookie_file(const fs::path& path, const DataProtection& protection) {
  CookieFileContents contents;
  auto text = read_whole_file(path, max_cookie_file_bytes);
  if (!text && text.kind() == ErrorKind::invalid_input) {
    keep_oversized_file(path, text.message());
    return contents;
  }
  if (!text || text->empty()) return contents;
  if (!starts_as_plain_json(*text)) {
    if (!protection.unprotect) return contents;
    auto plain = protection.unprotect(*text);
    if (!plain) {
      contents.unseal_failure = plain.message();
      return contents;
    }
    text = std::move(*plain);
  } else {
    contents.plain = true;
  }
  auto records = parse_cookie_text(*text);
  if (records && !records->empty()) contents.records = std::move(records);
  return contents;
}

std::optional<std::vector<StoredCookie>> read_saved_cookies(const fs::path& path, const DataProtection& protection) {
  return read_cookie_file(path, protection).records;
}

std::optional<std::string> unseal_failure(const fs::path& path, const DataProtection& protection) {
  return read_cookie_file(path, protection).unseal_failure;
}

Status write_saved_cookies(const fs::path& path, const std::vector<StoredCookie>& records,
                           const DataProtection& protection) {
  return write_saved_cookies(path, records, protection, read_cookie_file(path, protection));
}

Status write_saved_cookies(const fs::path& path, const std::vector<StoredCookie>& records,
                           const DataProtection& protection, const CookieFileContents& current) {
  std::lock_guard lock(write_mutex());
  if (auto made = make_parent_folder(path); !made) return made;

  std::string bytes = cookies_to_text(records);
  if (protection.protect) {
    auto sealed = protection.protect(bytes);
    if (!sealed) return sealed.error();
    bytes = std::move(*sealed);
  }

  if (current.unseal_failure) keep_unsealable_file(path, *current.unseal_failure);
  return write_file_atomically(path, bytes);
}

Result<bool> seal_plain_cookie_file(const fs::path& path, const CookieFileContents& current,
                                    const DataProtection& protection) {
  if (!current.plain || !current.records || !protection.protect) return false;
  auto sealed = protection.protect(cookies_to_text(*current.records));
  if (!sealed) return sealed.error();
  if (starts_as_plain_json(*sealed)) return false;  // nothing to seal with here
  std::lock_guard lock(write_mutex());
  if (auto replaced = write_file_atomically(path, *sealed); !replaced) return replaced.error();
  return true;
}

Status remove_kept_cookie_file(const fs::path& path) {
  fs::path kept = path;
  kept += ".bad";
  std::error_code ec;
  fs::remove(kept, ec);
  if (ec) return make_error(ErrorKind::platform, "remove " + kept.filename().string() + ": " + ec.message());
  return {};
}

Status write_empty_cookie_list(const fs::path& path) {
  std::lock_guard lock(write_mutex());
  if (auto made = make_parent_folder(path); !made) return made;
  if (auto written = write_private_file(path, "[]", false); !written)
    return make_error(written.kind(), "write cookies.json: " + written.message());
  return {};
}

}  // namespace ostrel::base
