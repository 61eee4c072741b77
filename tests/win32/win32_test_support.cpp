#include "win32_test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "win32.strings.h"

namespace ostrel::win32_test {

std::string test_identifier(const std::string& name) {
  return "com.example.ostrel-test." + name + "." + std::to_string(GetCurrentProcessId());
}

std::unique_ptr<platform::App> make_app(const std::string& identifier, platform::AppBuilder builder) {
  builder.identifier(identifier);
  auto app = builder.build(platform::make_native_backend());
  if (!app) return nullptr;
  return std::move(*app);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  while (!done()) {
    if (GetTickCount64() >= deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

HwndWindow::HwndWindow() {
  hwnd_ = CreateWindowExW(0, L"STATIC", L"ostrel test window", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
}

HwndWindow::~HwndWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

Status HwndWindow::show() {
  ShowWindow(hwnd_, SW_SHOW);
  return ok();
}

Status HwndWindow::hide() {
  ShowWindow(hwnd_, SW_HIDE);
  return ok();
}

Status HwndWindow::eval(const std::string& script) {
  scripts.push_back(script);
  return ok();
}

std::wstring helper_program() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, n);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"win32_test_helper.exe";
}

int run_and_wait(const std::wstring& command_line, DWORD timeout_ms) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring line = command_line;
  // -1 stands for three different failures: say which, so that a rare one can be told apart.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "run_and_wait: could not start %s: %s\n", platform::win32::narrow(command_line).c_str(),
                 platform::win32::last_error_text().c_str());
    return -1;
  }
  CloseHandle(process.hThread);
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    std::fprintf(stderr, "run_and_wait: still running after %lu ms, ended: %s\n",
                 static_cast<unsigned long>(timeout_ms), platform::win32::narrow(command_line).c_str());
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ostrel::win32_test
