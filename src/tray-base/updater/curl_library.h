// libcurl, loaded when the first request is made rather than when the
// program starts. Only the update checks use it, on their own thread; linked
// in, the library and the dozen it brings (two TLS stacks, LDAP, SSH, SASL)
// were loaded and relocated before main on every start.
#pragma once

#include <curl/curl.h>

#include <string>

#include "core/result.h"

namespace ostrel::tray_base::updater {

// The calls the client makes, resolved from one loaded library.
struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
};

// The library's run-time name: the one its soname has had since 2006.
inline constexpr const char* curl_library_name = "libcurl.so.4";

// Loads `name` and resolves every call above, set up once per process
// (curl_global_init). The same name answers with the same library; it is
// never unloaded. An error of kind unavailable names what is missing.
Result<const CurlLibrary*> load_curl_library(const std::string& name = curl_library_name);

}  // namespace ostrel::tray_base::updater
