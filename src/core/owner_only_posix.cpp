#include "owner_only.h"

#include <system_error>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

constexpr auto shared_bits = fs::perms::group_all | fs::perms::others_all;

// One entry, seen without following a link.
Result<bool> restrict_entry(const fs::path& path, const fs::file_status& status) {
  if (fs::is_symlink(status) || (status.permissions() & shared_bits) == fs::perms::none) return false;
  std::error_code ec;
  fs::permissions(path, shared_bits, fs::perm_options::remove, ec);
  if (ec) return make_error(ErrorKind::platform, "owner-only " + path.string() + ": " + ec.message());
  return true;
}

}  // namespace

Result<bool> restrict_to_owner(const fs::path& folder) {
  std::error_code ec;
  auto top = fs::symlink_status(folder, ec);
  if (ec) return make_error(ErrorKind::platform, "owner-only " + folder.string() + ": " + ec.message());
  if (!fs::is_directory(top))
    return make_error(ErrorKind::invalid_input, "owner-only " + folder.string() + ": not a folder");
  // The folder first: once it is closed to others, nothing inside is reachable by them.
  auto changed = restrict_entry(folder, top);
  if (!changed) return changed;
  bool any = *changed;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return make_error(ErrorKind::platform, "owner-only " + folder.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return make_error(ErrorKind::platform, "owner-only " + folder.string() + ": " + ec.message());
    auto status = it->symlink_status(ec);
    if (ec) continue;  // gone meanwhile
    auto entry = restrict_entry(it->path(), status);
    if (!entry) return entry;
    any = any || *entry;
  }
  return any;
}

}  // namespace ostrel
