#include "curl_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace ostrel::tray_base::updater {
namespace {

// Fills `slot`; the first symbol not found is kept in `missing`.
template <class F>
void resolve(void* handle, const char* symbol, F& slot, std::string& missing) {
  slot = reinterpret_cast<F>(dlsym(handle, symbol));
  if (!slot && missing.empty()) missing = symbol;
}

Result<CurlLibrary> open_library(const std::string& name) {
  // Kept for the life of the process: handles made from it may outlive any
  // one client, and the library's own threads (name lookups) may still run.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return make_error(ErrorKind::unavailable, "http: cannot load " + name + ": " + (why ? why : "not found"));
  }
  CurlLibrary library;
  std::string missing;
  resolve(handle, "curl_global_init", library.global_init, missing);
  resolve(handle, "curl_easy_init", library.easy_init, missing);
  resolve(handle, "curl_easy_setopt", library.easy_setopt, missing);
  resolve(handle, "curl_easy_getinfo", library.easy_getinfo, missing);
  resolve(handle, "curl_easy_perform", library.easy_perform, missing);
  resolve(handle, "curl_easy_cleanup", library.easy_cleanup, missing);
  resolve(handle, "curl_easy_strerror", library.easy_strerror, missing);
  resolve(handle, "curl_slist_append", library.slist_append, missing);
  resolve(handle, "curl_slist_free_all", library.slist_free_all, missing);
  if (!missing.empty()) return make_error(ErrorKind::unavailable, "http: " + name + " has no " + missing);
  // Safe on any thread with this libcurl (7.84 and later, built thread-safe
  // as Debian's is); it runs inside an update run, which the process's end
  // never overtakes.
  if (CURLcode rc = library.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return make_error(ErrorKind::platform, "http: " + name + " could not be set up (" + std::to_string(rc) + ")");
  return library;
}

}  // namespace

Result<const CurlLibrary*> load_curl_library(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, Result<CurlLibrary>> loaded;  // failures too: each is tried once
  std::lock_guard lock(mutex);
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(name, open_library(name)).first;
  if (!it->second) return it->second.error();
  return &*it->second;
}

}  // namespace ostrel::tray_base::updater
