#include "win32.dpapi.h"

#include <windows.h>
#include <dpapi.h>

#include "win32.strings.h"

namespace ostrel::platform::win32 {

namespace {
DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

std::string take(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}
}  // namespace

Result<std::string> dpapi_protect(std::string_view plain) {
  DATA_BLOB in = blob_of(plain), out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return make_error(ErrorKind::platform, "CryptProtectData: " + last_error_text());
  return take(out);
}

Result<std::string> dpapi_unprotect(std::string_view sealed) {
  DATA_BLOB in = blob_of(sealed), out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return make_error(ErrorKind::platform, "CryptUnprotectData: " + last_error_text());
  return take(out);
}

}  // namespace ostrel::platform::win32
