// The stand-in's plumbing: the call record, the UI-thread queue, the command
// file, the generic IUnknown and the loud unimplemented slots.
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "standin.h"
// After the stand-in's header: the shell's interfaces in their C form too.
#include <shobjidl.h>

namespace standin {

namespace {

std::wstring own_folder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&own_folder), &self);
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(self, path, static_cast<DWORD>(std::size(path)));
  std::wstring folder(path, n);
  auto slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

const std::wstring& folder() {
  static const std::wstring value = own_folder();
  return value;
}

std::mutex record_mutex;

constexpr UINT wm_task = WM_APP + 40;
constexpr UINT_PTR poll_timer = 1;
constexpr UINT poll_ms = 50;

HWND dispatcher = nullptr;
std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
std::streamoff commands_read = 0;
// Tasks waiting for their time, by their timer (UI thread only).
std::map<UINT_PTR, std::function<void()>> timed;
UINT_PTR next_timer = 100;

void poll_commands() {
  std::ifstream in(std::filesystem::path(folder() + L"standin-commands.txt"), std::ios::binary);
  if (!in) return;
  in.seekg(commands_read);
  std::string line;
  // Only whole lines: a test may be in the middle of writing one.
  while (in.good()) {
    std::streamoff start = in.tellg();
    if (!std::getline(in, line) || in.eof()) {
      commands_read = start;
      return;
    }
    commands_read = in.tellg();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) run_command(line);
  }
}

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == wm_task) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) return 0;
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();
    return 0;
  }
  if (msg == WM_TIMER && wp == poll_timer) {
    poll_commands();
    tick();
    return 0;
  }
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wp);
    auto found = timed.find(wp);
    if (found == timed.end()) return 0;
    auto task = std::move(found->second);
    timed.erase(found);
    task();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

template <std::size_t I>
HRESULT STDMETHODCALLTYPE unimplemented(void* self) {
  const auto* header = &reinterpret_cast<Com<IUnknown>*>(self)->header;
  record("UNIMPLEMENTED " + std::string(header->family) + " slot " + std::to_string(I));
  return E_NOTIMPL;
}

template <std::size_t I>
HRESULT STDMETHODCALLTYPE closed(void* self) {
  check_thread(self, "method of a closed object");
  const auto* header = &reinterpret_cast<Com<IUnknown>*>(self)->header;
  record("closed " + std::string(header->family) + " slot " + std::to_string(I) + ": ERROR_INVALID_STATE");
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

template <std::size_t... I>
auto make_slots(std::index_sequence<I...>) {
  return std::array<Slot, sizeof...(I)>{reinterpret_cast<Slot>(&unimplemented<I>)...};
}

template <std::size_t... I>
auto make_closed_slots(std::index_sequence<I...>) {
  return std::array<Slot, sizeof...(I)>{reinterpret_cast<Slot>(&closed<I>)...};
}

std::mutex live_mutex;
std::set<Header*>& live() {
  static auto* objects = new std::set<Header*>();  // never freed: read at the very end
  return *objects;
}

std::atomic<DWORD> environment_thread{0};

Header& header_of(const void* self) { return reinterpret_cast<Com<IUnknown>*>(const_cast<void*>(self))->header; }

// The end of the process: every reference the program was given must have
// been released by now. Written straight to the record, without its lock:
// other threads have already been ended, one of them perhaps holding it.
void check_references_at_exit() {
  std::string text;
  for (Header* header : live()) {
    ULONG refs = header->refs, own = header->own;
    if (refs <= own) continue;
    text += "VIOLATION at exit: " + std::string(header->family) + " still holds " + std::to_string(refs - own) +
            " reference(s) of the program (" + std::to_string(refs) + " in all, " + std::to_string(own) +
            " the runtime's own)\n";
  }
  text += "exit check: " + std::to_string(live().size()) + " object(s) alive\n";
  HANDLE file = CreateFileW((folder() + L"standin-calls.log").c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void track(Header* header) {
  std::lock_guard lock(live_mutex);
  live().insert(header);
}

void untrack(Header* header) {
  std::lock_guard lock(live_mutex);
  live().erase(header);
}

void keep_own(void* self) { ++header_of(self).own; }

void take_own(void* self) {
  add_ref(self);
  ++header_of(self).own;
}

void drop_own(void* self) {
  auto& header = header_of(self);
  if (header.own == 0) violation(std::string("the stand-in gave back a reference it did not hold: ") + header.family);
  --header.own;
  release(self);
}

void note_environment_thread() {
  DWORD self = GetCurrentThreadId();
  DWORD expected = 0;
  if (environment_thread.compare_exchange_strong(expected, self) || expected == self) return;
  violation("CreateCoreWebView2EnvironmentWithOptions on thread " + std::to_string(self) +
            ", the first environment was created on thread " + std::to_string(expected));
}

void check_thread(const void* self, const char* method) {
  DWORD ui = environment_thread;
  DWORD now = GetCurrentThreadId();
  if (ui == 0 || now == ui) return;
  violation(std::string(header_of(self).family) + "::" + method + " called on thread " + std::to_string(now) +
            ", not on the environment's thread " + std::to_string(ui));
}

std::optional<std::vector<std::string>> option(const std::string& key) {
  std::ifstream in(std::filesystem::path(folder() + L"standin-options.txt"), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first != key) continue;
    std::vector<std::string> rest;
    for (std::string word; words >> word;) rest.push_back(word);
    return rest;
  }
  return std::nullopt;
}

void record(const std::string& line) {
  std::lock_guard lock(record_mutex);
  std::ofstream out(std::filesystem::path(folder() + L"standin-calls.log"), std::ios::binary | std::ios::app);
  out << line << "\n";
  std::fprintf(stderr, "[standin] %s\n", line.c_str());
  std::fflush(stderr);
}

void violation(const std::string& text) { record("VIOLATION " + text); }

std::string narrow(LPCWSTR text) {
  if (!text || !*text) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

void start_dispatcher() {
  if (dispatcher) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &dispatcher_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OstrelWebView2StandIn";
  RegisterClassExW(&wc);
  dispatcher = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  SetTimer(dispatcher, poll_timer, poll_ms, nullptr);
  register_taskbar();
  register_network_list();
}

void post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex);
    queue.push_back(std::move(task));
  }
  PostMessageW(dispatcher, wm_task, 0, 0);
}

void post_after(UINT milliseconds, std::function<void()> task) {
  UINT_PTR id = next_timer++;
  timed.emplace(id, std::move(task));
  SetTimer(dispatcher, id, milliseconds, nullptr);
}

Slot unimplemented_slot(std::size_t index) {
  static const auto slots = make_slots(std::make_index_sequence<256>());
  if (index >= slots.size()) {
    record("UNIMPLEMENTED vtable larger than the stand-in's slot table");
    std::abort();
  }
  return slots[index];
}

Slot closed_slot(std::size_t index) {
  static const auto slots = make_closed_slots(std::make_index_sequence<256>());
  if (index >= slots.size()) std::abort();
  return slots[index];
}

HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID iid, void** out) {
  check_thread(self, "QueryInterface");
  if (!out) return E_POINTER;
  auto* header = &reinterpret_cast<Com<IUnknown>*>(self)->header;
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = self;
    add_ref(self);
    return S_OK;
  }
  for (const IID* known : header->iids) {
    if (IsEqualIID(iid, *known)) {
      *out = self;
      add_ref(self);
      return S_OK;
    }
  }
  *out = nullptr;
  wchar_t text[64] = L"";
  StringFromGUID2(iid, text, 64);
  for (const IID* lacking : header->withheld) {
    if (!IsEqualIID(iid, *lacking)) continue;
    record("QueryInterface " + std::string(header->family) + " lacks " + narrow(text) + " (an older runtime)");
    return E_NOINTERFACE;
  }
  record("QueryInterface " + std::string(header->family) + " refused " + narrow(text));
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE add_ref(void* self) {
  check_thread(self, "AddRef");
  return ++reinterpret_cast<Com<IUnknown>*>(self)->header.refs;
}

ULONG STDMETHODCALLTYPE release(void* self) {
  check_thread(self, "Release");
  auto& header = reinterpret_cast<Com<IUnknown>*>(self)->header;
  if (header.refs == 0) {
    violation(std::string("Release of a released ") + header.family);
    return 0;
  }
  ULONG left = --header.refs;
  if (left == 0 && header.destroy) header.destroy(self);
  return left;
}

EventRegistrationToken Handlers::add(void* handler) {
  auto* unknown = static_cast<IUnknown*>(handler);
  unknown->lpVtbl->AddRef(unknown);
  EventRegistrationToken token{next_++};
  list_.emplace_back(token.value, handler);
  return token;
}

void Handlers::clear() {
  auto list = std::move(list_);
  list_.clear();
  for (auto& entry : list) static_cast<IUnknown*>(entry.second)->lpVtbl->Release(static_cast<IUnknown*>(entry.second));
}

HRESULT Handlers::remove(EventRegistrationToken token) {
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (it->first == token.value) {
      auto* unknown = static_cast<IUnknown*>(it->second);
      list_.erase(it);
      unknown->lpVtbl->Release(unknown);
      return S_OK;
    }
  }
  return S_OK;
}

}  // namespace standin

// The process ends: what the program still holds is reported.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) standin::check_references_at_exit();
  return TRUE;
}

// The loader's one entry the program uses. The SDK's header declares it for
// callers; this DLL is the loader, so its definition exports it.
// NOLINTBEGIN(clang-diagnostic-dll-attribute-on-redeclaration)
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // NOLINTEND(clang-diagnostic-dll-attribute-on-redeclaration)
  using namespace standin;
  record("CreateCoreWebView2EnvironmentWithOptions browser=" + narrow(browser_folder) +
         " userData=" + narrow(user_data_folder) + " options=" + (options ? "set" : "none"));
  note_environment_thread();
  // The identity the shell knows the process by, as it stands once the
  // program is up (it is set before any window).
  static bool identity_told = false;
  if (!identity_told) {
    identity_told = true;
    PWSTR id = nullptr;
    HRESULT hr = GetCurrentProcessExplicitAppUserModelID(&id);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    record(SUCCEEDED(hr) && id ? "process AppUserModelID " + narrow(id)
                               : std::string("process AppUserModelID unreadable ") + code);
    CoTaskMemFree(id);
  }
  if (!handler) return E_POINTER;
  // What the loader answers on a machine without the runtime.
  if (option("runtime-missing")) {
    record("CreateCoreWebView2EnvironmentWithOptions: no runtime installed");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  start_dispatcher();
  install_shell_hooks();
  return create_environment(user_data_folder ? user_data_folder : L"", handler);
}
