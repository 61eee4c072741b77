// A second program for the Win32 tests, in one of four roles:
//   instance <identifier> <report-file> [args...]
//       builds an App with the single-instance guard; the first instance
//       writes "ready" to <report-file>.ready, waits for a hand-over and
//       writes its arguments and working directory to <report-file>; a later
//       instance hands over and ends with status 0, writing to
//       <report-file>.sender the foreground grants and WM_COPYDATA messages
//       it sent, in their order.
//   launch-installer <program> <parameters> [<report-file>]
//       launches an installer the way the updater does, from a thread of
//       its own: ends the process with status 0 once it has started, returns
//       6 when it did not start; writes to <report-file> the apartment calls
//       and the shell launch that thread made, in their order.
//   record-args <report-file> [args...]
//       a stand-in installer: writes its command line to <report-file>.
//   end-session <window-class> [kill|cancel]
//       what the system does at log off to the process that owns a window of
//       that class: WM_QUERYENDSESSION to each of its top-level windows, then
//       WM_ENDSESSION(TRUE), each waited for and its answer printed; with
//       "kill" the process is ended right after, as the system may do; with
//       "cancel" WM_ENDSESSION(FALSE), as when another program refused.
//   answer-message-box <caption> <seconds>
//       waits for a message box with that caption, prints its icon and its
//       text (line breaks as "|") and presses its OK button, as a user
//       reading it would; status 8 when none came in time.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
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

// What the sending instance does, in order, for the test to read.
std::string sender_record;

BOOL(WINAPI* real_allow_foreground)(DWORD) = nullptr;
LRESULT(WINAPI* real_send_timeout)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR) = nullptr;

BOOL WINAPI recorded_allow_foreground(DWORD process) {
  sender_record += "AllowSetForegroundWindow " + std::to_string(process) + "\n";
  return real_allow_foreground(process);
}

LRESULT WINAPI recorded_send_timeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeout,
                                     PDWORD_PTR result) {
  if (msg == WM_COPYDATA) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    sender_record += "WM_COPYDATA " + std::to_string(process) + "\n";
  }
  return real_send_timeout(hwnd, msg, wp, lp, flags, timeout, result);
}

// Points this program's import of `function` from `dll` at `replacement`;
// the previous target, or nullptr when the program does not import it.
void* patch_import(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       dir.VirtualAddress && desc->Name; ++desc) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + desc->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<char*>(by_name->Name), function) != 0) continue;
      auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
      DWORD was = 0;
      VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
      void* previous = *slot;
      *slot = replacement;
      VirtualProtect(slot, sizeof *slot, was, &was);
      return previous;
    }
  }
  return nullptr;
}

HRESULT(WINAPI* real_co_initialize)(LPVOID, DWORD) = nullptr;
BOOL(WINAPI* real_shell_execute)(SHELLEXECUTEINFOW*) = nullptr;
std::string launch_record;

HRESULT WINAPI recorded_co_initialize(LPVOID reserved, DWORD model) {
  HRESULT hr = real_co_initialize(reserved, model);
  launch_record += std::string("CoInitializeEx ") + ((model & COINIT_APARTMENTTHREADED) ? "sta" : "mta") +
                   (SUCCEEDED(hr) ? " ok" : " failed") + "\n";
  return hr;
}

BOOL WINAPI recorded_shell_execute(SHELLEXECUTEINFOW* info) {
  launch_record += "ShellExecuteExW\n";
  return real_shell_execute(info);
}

int instance(const std::vector<std::string>& args) {
  const std::string identifier = args[2], report = args[3];
  real_allow_foreground = reinterpret_cast<decltype(real_allow_foreground)>(
      patch_import("user32.dll", "AllowSetForegroundWindow", reinterpret_cast<void*>(&recorded_allow_foreground)));
  real_send_timeout = reinterpret_cast<decltype(real_send_timeout)>(
      patch_import("user32.dll", "SendMessageTimeoutW", reinterpret_cast<void*>(&recorded_send_timeout)));
  if (!real_send_timeout) sender_record += "no SendMessageTimeoutW import\n";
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
  if (!*app) {  // handed over to the running instance
    write_file(report + ".sender", sender_record);
    return 0;
  }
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

BOOL CALLBACK find_message_box(HWND hwnd, LPARAM param) {
  auto* wanted = reinterpret_cast<std::pair<std::wstring, HWND>*>(param);
  wchar_t caption[256] = L"";
  GetWindowTextW(hwnd, caption, 256);
  if (class_of(hwnd) == "#32770" && IsWindowVisible(hwnd) && wanted->first == caption) {
    wanted->second = hwnd;
    return FALSE;
  }
  return TRUE;
}

int answer_message_box(const std::string& caption, int seconds) {
  std::pair<std::wstring, HWND> wanted{platform::win32::widen(caption), nullptr};
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!wanted.second) {
    EnumWindows(&find_message_box, reinterpret_cast<LPARAM>(&wanted));
    if (wanted.second) break;
    if (GetTickCount64() > deadline) {
      std::printf("no message box %s\n", caption.c_str());
      return 8;
    }
    Sleep(100);
  }
  HWND box = wanted.second;
  // The box's text is its static control of id 0xFFFF; its icon is the
  // static of id 0x14 on Windows, stc1 (0x440) under Wine.
  wchar_t text[4096] = L"";
  GetDlgItemTextW(box, 0xFFFF, text, 4096);
  std::string body = platform::win32::narrow(text);
  for (auto& c : body)
    if (c == '\r' || c == '\n') c = '|';
  HICON icon = nullptr;
  for (int id : {0x14, 0x440})
    if (!icon) icon = reinterpret_cast<HICON>(SendDlgItemMessageW(box, id, STM_GETICON, 0, 0));
  const char* kind = icon == LoadIconW(nullptr, IDI_ERROR) ? "error" : icon ? "other" : "none";
  std::printf("message box icon=%s text=%s\n", kind, body.c_str());
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return 0;
}

}  // namespace

int main() {
  auto args = platform::win32::process_arguments();
  if (args.size() >= 4 && args[1] == "instance") return instance(args);
  if ((args.size() == 4 || args.size() == 5) && args[1] == "launch-installer") {
    real_co_initialize = reinterpret_cast<decltype(real_co_initialize)>(
        patch_import("ole32.dll", "CoInitializeEx", reinterpret_cast<void*>(&recorded_co_initialize)));
    real_shell_execute = reinterpret_cast<decltype(real_shell_execute)>(
        patch_import("shell32.dll", "ShellExecuteExW", reinterpret_cast<void*>(&recorded_shell_execute)));
    auto launcher = tray_base::updater::make_default_installer_launcher();
    // The updater launches from its own thread, which has no apartment yet.
    Status status;
    std::thread worker([&] { status = launcher->launch({args[2], args[3]}); });
    worker.join();
    if (args.size() == 5) write_file(args[4], launch_record);
    // A failed start must leave this process running: it says so and ends
    // on its own with status 6.
    if (!status) {
      std::fprintf(stderr, "%s\n", status.message().c_str());
      return 6;
    }
    launcher->exit_for_installer();
    return 5;  // not reached: a started installer ends the process
  }
  if (args.size() >= 3 && args[1] == "end-session")
    return end_session(args[2], args.size() > 3 ? args[3] : std::string());
  if (args.size() == 4 && args[1] == "answer-message-box") return answer_message_box(args[2], std::stoi(args[3]));
  if (args.size() >= 3 && args[1] == "record-args") {
    std::string text;
    for (std::size_t i = 3; i < args.size(); ++i) text += args[i] + "\n";
    write_file(args[2], text);
    return 0;
  }
  return 2;
}
