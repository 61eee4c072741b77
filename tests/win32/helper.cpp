// A second program for the Win32 tests, in one of four roles:
//   instance <identifier> <report-file> [args...]
//       builds an App with the single-instance guard; the first instance
//       writes "ready" to <report-file>.ready, waits for a hand-over and
//       writes its arguments and working directory to <report-file>; a later
//       instance hands over and ends with status 0.
//   launch-installer <program> <parameters>
//       launches an installer the way the updater does: ends the process
//       with status 0 once it has started, returns 6 when it did not start.
//   record-args <report-file> [args...]
//       a stand-in installer: writes its command line to <report-file>.
//   end-session <window-class> [kill|cancel]
//       what the system does at log off to the process that owns a window of
//       that class: WM_QUERYENDSESSION to each of its top-level windows, then
//       WM_ENDSESSION(TRUE), each waited for and its answer printed; with
//       "kill" the process is ended right after, as the system may do; with
//       "cancel" WM_ENDSESSION(FALSE), as when another program refused.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/native_backend.h"
#include "tray-base/updater/installer_launcher.h"
#include "win32.command_line.h"
#include "win32.strings.h"

using namespace ostrel;

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(platform::win32::widen(path)), std::ios::binary);
  out << text;
}

int instance(const std::vector<std::string>& args) {
  const std::string identifier = args[2], report = args[3];
  platform::App* running = nullptr;
  platform::AppBuilder builder;
  builder.identifier(identifier)
      .args(args)
      .single_instance([&](platform::App& app, std::vector<std::string> handed, std::string cwd) {
        std::string text = "cwd=" + cwd + "\n";
        for (const auto& a : handed) text += "arg=" + a + "\n";
        write_file(report, text);
        app.request_exit(0);
      });
  auto app = builder.build(platform::make_native_backend());
  if (!app) return 3;
  if (!*app) return 0;  // handed over to the running instance
  running = app->get();
  write_file(report + ".ready", "ready");
  return running->run(nullptr) == 0 ? 10 : 4;
}

struct OwnWindows {
  DWORD process = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect_window(HWND hwnd, LPARAM param) {
  auto* own = reinterpret_cast<OwnWindows*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process == own->process) own->windows.push_back(hwnd);
  return TRUE;
}

std::string class_of(HWND hwnd) {
  wchar_t name[128] = L"";
  GetClassNameW(hwnd, name, 128);
  return platform::win32::narrow(name);
}

int end_session(const std::string& window_class, const std::string& how) {
  const bool kill = how == "kill", ending = how != "cancel";
  HWND main = FindWindowW(platform::win32::widen(window_class).c_str(), nullptr);
  if (!main) {
    std::printf("no window of class %s\n", window_class.c_str());
    return 7;
  }
  OwnWindows own;
  GetWindowThreadProcessId(main, &own.process);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, own.process);
  EnumWindows(&collect_window, reinterpret_cast<LPARAM>(&own));
  std::vector<std::string> classes;  // named now: a window may be gone after its answer
  for (HWND hwnd : own.windows) classes.push_back(class_of(hwnd));
  auto send = [&](std::size_t i, UINT msg, WPARAM wp, const char* name) {
    DWORD_PTR answer = 0;
    ULONGLONG started = GetTickCount64();
    // The system waits about as long before it offers to end a program that does not answer.
    LRESULT sent = SendMessageTimeoutW(own.windows[i], msg, wp, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000, &answer);
    std::printf("%s window=%s answer=%s ms=%llu\n", name, classes[i].c_str(),
                sent ? std::to_string(answer).c_str() : "none", GetTickCount64() - started);
    std::fflush(stdout);
  };
  for (std::size_t i = 0; i < own.windows.size(); ++i) send(i, WM_QUERYENDSESSION, 0, "QueryEndSession");
  for (std::size_t i = 0; i < own.windows.size(); ++i) send(i, WM_ENDSESSION, ending ? TRUE : FALSE, "EndSession");
  if (kill && process) {
    bool ended_itself = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    if (!ended_itself) TerminateProcess(process, 0xE5);
    std::printf("process %s\n", ended_itself ? "had ended" : "ended by the session");
  }
  if (process) CloseHandle(process);
  return 0;
}

}  // namespace

int main() {
  auto args = platform::win32::process_arguments();
  if (args.size() >= 4 && args[1] == "instance") return instance(args);
  if (args.size() == 4 && args[1] == "launch-installer") {
    auto launcher = updater::make_default_installer_launcher();
    // A failed start must leave this process running: it says so and ends
    // on its own with status 6.
    if (auto status = launcher->launch({args[2], args[3]}); !status) {
      std::fprintf(stderr, "%s\n", status.message().c_str());
      return 6;
    }
    launcher->exit_for_installer();
    return 5;  // not reached: a started installer ends the process
  }
  if (args.size() >= 3 && args[1] == "end-session")
    return end_session(args[2], args.size() > 3 ? args[3] : std::string());
  if (args.size() >= 3 && args[1] == "record-args") {
    std::string text;
    for (std::size_t i = 3; i < args.size(); ++i) text += args[i] + "\n";
    write_file(args[2], text);
    return 0;
  }
  return 2;
}
