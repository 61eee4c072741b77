#include "gtk.engine_folders.h"

#include <glib.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <system_error>

#include "core/diag_log.h"
#include "core/owner_only.h"

namespace ostrel::platform::gtk {
namespace {

namespace fs = std::filesystem;

// What the engine puts in its cache folder; the rest of the old shared
// folder is the engine's data.
constexpr const char* cache_entries[] = {"WebKitCache",
                                         "CacheStorage",
                                         "applications",
                                         "hsts-storage.sqlite",
                                         "hsts-storage.sqlite-journal",
                                         "hsts-storage.sqlite-wal",
                                         "hsts-storage.sqlite-shm"};

}  // namespace

std::optional<fs::path> memory_runtime_folder() {
  const char* dir = g_getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::nullopt;
  struct stat folder {};
  if (::stat(dir, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
      (folder.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return std::nullopt;
  struct statfs volume {};
  if (::statfs(dir, &volume) != 0) return std::nullopt;
  if (volume.f_type != TMPFS_MAGIC && volume.f_type != RAMFS_MAGIC) return std::nullopt;
  return fs::path(dir);
}

fs::path engine_cache_folder(EngineTuning& tuning, const std::string& app_identifier) {
  auto runtime = tuning.disk_cache == DiskCache::runtime_folder ? memory_runtime_folder() : std::nullopt;
  if (!runtime) {
    tuning.disk_cache = DiskCache::none;
    tuning.cache_model = CacheModel::document_viewer;
  }
  fs::path ours = (runtime ? *runtime : fs::path(g_get_user_cache_dir())) / app_identifier;
  fs::path folder = ours / "webview";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    log_line("[ostrel] web view cache folder " + folder.string() + ": " + ec.message());
    return folder;  // the engine tries again itself
  }
  log_failure(restrict_to_owner(ours), "[ostrel] web view cache folder");
  return folder;
}

void remove_cache_from_data_folder(const fs::path& data_folder) {
  bool removed = false;
  for (const char* name : cache_entries) {
    std::error_code ec;
    if (fs::remove_all(data_folder / name, ec) > 0) removed = true;
    if (ec) log_line("[ostrel] old web view cache " + (data_folder / name).string() + ": " + ec.message());
  }
  if (removed) log_line("[ostrel] removed the web view's old cache from the data folder");
}

}  // namespace ostrel::platform::gtk
