// "cookies.json" on disk: located in the data folder, read in either form,
// written whole through a temporary file and a rename.
#include <cerrno>
#include <fstream>
#include <mutex>
#include <system_error>

#include "cookie_store.h"
#include "ostrel/build_config.h"
#include "platform/process_id.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostrel::base {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::generic_category().message(error); }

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
  if (ec) return make_error("mkdir: " + ec.message());
  if (created) fs::permissions(file.parent_path(), fs::perms::owner_all, ec);
  return {};
}

// Writes bytes to `path`, creating it owner-only or truncating it. Error: the system's text.
Status write_private_file(const fs::path& path, std::string_view bytes, bool flush_to_disk) {
#ifdef _WIN32
  (void)flush_to_disk;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return make_error(errno_text(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return make_error(errno_text(errno));
  return {};
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(errno_text(errno));
  auto fail = [fd](int error) {
    ::close(fd);
    return make_error(errno_text(error));
  };
  // An older file of ours may have been made with wider permissions.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // On disk before the rename, so a power cut cannot leave an empty file behind it.
  if (flush_to_disk && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return make_error(errno_text(errno));
  return {};
#endif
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

Result<fs::path> locate_cookie_file(platform::App& app) {
  auto roaming = app.roaming_data_dir();
  if (!roaming) return make_error("app_data_dir: " + roaming.message());
  const std::string identifier =
      app.identifier().empty() ? std::string(build_config::app_identifier) : app.identifier();
  return *roaming / identifier / "cookies.json";
}

std::optional<std::vector<StoredCookie>> read_saved_cookies(const fs::path& path,
                                                            const DataProtection& protection) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // read() rather than rdbuf(): only read() reports a failing read (a folder, EIO).
  std::string text;
  char chunk[1 << 16];
  while (in) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;

  if (!starts_as_plain_json(text)) {
    if (!protection.unprotect) return std::nullopt;
    auto plain = protection.unprotect(text);
    if (!plain) return std::nullopt;
    text = std::move(*plain);
  }
  auto records = parse_cookie_text(text);
  if (!records || records->empty()) return std::nullopt;
  return records;
}

Status write_saved_cookies(const fs::path& path, const std::vector<StoredCookie>& records,
                           const DataProtection& protection) {
  std::lock_guard lock(write_mutex());
  if (auto made = make_parent_folder(path); !made) return made;

  fs::path temp = path;
  temp.replace_extension("tmp." + std::to_string(ostrel::current_process_id()));

  std::string bytes = cookies_to_text(records);
  if (protection.protect) {
    auto sealed = protection.protect(bytes);
    if (!sealed) return sealed.error();
    bytes = std::move(*sealed);
  }

  if (auto written = write_private_file(temp, bytes, true); !written)
    return make_error("write tmp: " + written.message());
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return make_error("rename: " + ec.message());
  return {};
}

Status write_empty_cookie_list(const fs::path& path) {
  std::lock_guard lock(write_mutex());
  if (auto made = make_parent_folder(path); !made) return made;
  if (auto written = write_private_file(path, "[]", false); !written)
    return make_error("write cookies.json: " + written.message());
  return {};
}

}  // namespace ostrel::base
