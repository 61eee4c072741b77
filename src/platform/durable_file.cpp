#include "durable_file.h"

#include <iterator>

#include "timing.h"

#ifdef _WIN32
#include <windows.h>

#include "windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

namespace ostrel {

#ifdef _WIN32
namespace {

std::string system_text(DWORD code) { return platform::last_error_text(code); }

}  // namespace

Status write_private_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return make_error(ErrorKind::platform, system_text(GetLastError()));
  auto fail = [file] {
    DWORD code = GetLastError();
    CloseHandle(file);
    return make_error(ErrorKind::platform, system_text(code));
  };
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail();
    bytes.remove_prefix(written);
  }
  if (flush && !FlushFileBuffers(file)) return fail();
  if (!CloseHandle(file)) return make_error(ErrorKind::platform, system_text(GetLastError()));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A scanner, indexer or backup tool that has the file open without sharing
  // its deletion blocks the rename for a moment; the write waits it out.
  DWORD code = ERROR_SUCCESS;
  for (std::size_t attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    code = GetLastError();
    bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || attempt == std::size(replace_retry_waits)) break;
    timing::sleep_for(replace_retry_waits[attempt]);
  }
  return make_error(ErrorKind::platform, system_text(code));
}

#else

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

Status write_private_file(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(ErrorKind::platform, errno_text(errno));
  auto fail = [fd](int error) {
    ::close(fd);
    return make_error(ErrorKind::platform, errno_text(error));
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
  if (flush && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return make_error(ErrorKind::platform, errno_text(errno));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return make_error(ErrorKind::platform, errno_text(errno));
  // The new name reaches the disk with its folder; a failure here leaves a
  // complete file under one of the two names, so it is not an error.
  auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

#endif

}  // namespace ostrel
