#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ostrel {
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

}  // namespace ostrel
