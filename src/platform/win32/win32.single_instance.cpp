#include "win32.single_instance.h"

#include <nlohmann/json.hpp>

#include "core/timing.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

namespace {
constexpr std::size_t max_hand_over_bytes = std::size_t{64} * 1024;

std::wstring mutex_name(const std::string& app_identifier) {
  // Per session: another user's instance is not ours to hand over to.
  std::wstring id = widen(app_identifier);
  for (auto& c : id)
    if (c == L'\\') c = L'_';  // a backslash would name another namespace
  return L"Local\\" + id + L".instance";
}
}  // namespace

std::string encode_hand_over(const HandOver& hand_over) {
  nlohmann::json j = {{"args", hand_over.args}, {"cwd", hand_over.cwd}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  // Any local process can send WM_COPYDATA: read it strictly and bounded.
  if (bytes.size() > max_hand_over_bytes) return std::nullopt;
  auto j = nlohmann::json::parse(bytes, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto args = j.find("args");
  auto cwd = j.find("cwd");
  if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string()) return std::nullopt;
  HandOver out;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  return out;
}

Result<HANDLE> acquire_instance_mutex(const std::string& app_identifier) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(app_identifier).c_str());
  DWORD error = GetLastError();
  if (!mutex) return make_error(ErrorKind::platform, "CreateMutexW: " + last_error_text(error));
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return HANDLE(nullptr);
  }
  return mutex;
}

Status hand_over_to_running_instance(const std::string& app_identifier, const HandOver& hand_over) {
  auto payload = encode_hand_over(hand_over);
  auto title = widen(app_identifier);
  HWND target = nullptr;
  // The first instance may hold the mutex before its window exists.
  for (int attempt = 0; attempt < 50 && !target; ++attempt) {
    target = FindWindowExW(HWND_MESSAGE, nullptr, instance_window_class, title.c_str());
    if (!target) sleep_for(std::chrono::milliseconds(100));
  }
  if (!target) return make_error(ErrorKind::unavailable, "running instance has no window");
  // The running copy shows its window on the hand-over, but only the process
  // the user just started may give it the foreground.
  DWORD running = 0;
  GetWindowThreadProcessId(target, &running);
  if (running) AllowSetForegroundWindow(running);
  COPYDATASTRUCT data{};
  data.dwData = hand_over_tag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000, &answer))
    return make_error(ErrorKind::platform, "hand over: " + last_error_text());
  if (answer != TRUE) return make_error(ErrorKind::platform, "hand over refused");
  return ok();
}

}  // namespace ostrel::platform::win32
