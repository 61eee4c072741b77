#include "durable_file.h"

#include <windows.h>

#include <iterator>

#include "timing.h"
#include "windows_text.h"

namespace ostrel {
namespace {

std::string system_text(DWORD code) { return last_error_text(code); }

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
    sleep_for(replace_retry_waits[attempt]);
  }
  return make_error(ErrorKind::platform, system_text(code));
}

}  // namespace ostrel
