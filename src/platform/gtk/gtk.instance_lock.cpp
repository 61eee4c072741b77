#include "gtk.instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ostrel::platform::gtk {

Result<bool> take_instance_lock(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error(ErrorKind::platform, "instance lock: " + std::string(std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return false;
    return make_error(ErrorKind::platform, "instance lock: " + std::string(std::strerror(error)));
  }
  return true;  // the descriptor stays open on purpose: it is the lock
}

}  // namespace ostrel::platform::gtk
