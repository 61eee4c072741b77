// A stand-in WebView2Loader.dll for the Windows tests: our own objects behind
// the interfaces of the real SDK header, just the calls the program makes.
// Every call is written to standin-calls.log beside the DLL; a test drives
// the web view's events through lines it appends to standin-commands.txt,
// which the stand-in reads on the UI thread. A call it does not implement
// answers E_NOTIMPL and leaves an "UNIMPLEMENTED" line, so that a new call
// in the program fails its tests instead of passing unnoticed. Like the
// runtime, it takes calls only on the thread that created the environment,
// and when the process ends every reference it handed out must have been
// given back; both are checked, and a breach is a recorded violation.
//
// The C form of the interfaces (CINTERFACE) gives each vtable as a plain
// struct of function pointers: unimplemented slots are filled generically.
#pragma once

#define CINTERFACE
#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// One line of the call record (also echoed to standard error).
void record(const std::string& line);
// A broken rule of the runtime's contract: recorded as "VIOLATION <text>",
// which fails the test whatever else it checks.
void violation(const std::string& text);
std::string narrow(LPCWSTR text);
std::wstring widen(const std::string& text);
LPWSTR co_string(const std::wstring& text);  // allocated for the caller to free
// Runs `task` later on the UI thread, from the message queue, as the runtime
// answers its callbacks.
void post(std::function<void()> task);
// Runs `task` on the UI thread once `milliseconds` have passed (UI thread).
void post_after(UINT milliseconds, std::function<void()> task);
// Starts the dispatcher on the calling (UI) thread; idempotent.
void start_dispatcher();
// Points the program's Shell_NotifyIconW at the stand-in's when the options
// ask for a taskbar that is not ready (UI thread); idempotent.
void install_shell_hooks();
// Puts the stand-in taskbar list in place of the shell's for this process
// (UI thread, after COM is up); idempotent.
void register_taskbar();

// Puts the stand-in network list in place of the system's for this process
// (UI thread, after COM is up); idempotent.
void register_network_list();
// True when `words` was a network-change command (standin_network_list.cpp).
bool network_list_command(const std::vector<std::string>& words);

// How a navigation ends: success with an HTTP status, or the runtime's web
// error status. A test sets the next ones for an address with the command
// "navigation-outcome URL status N|error N [times]" (standin_navigation_outcome.cpp).
struct NavigationEnd {
  bool success = true;
  int web_error = 0;  // COREWEBVIEW2_WEB_ERROR_STATUS
  int http_status = 200;
};
NavigationEnd take_navigation_end(const std::wstring& uri);
// True when `words` was a navigation-outcome command (recorded either way).
bool navigation_outcome_command(const std::vector<std::string>& words);

// With "runtime-without-find" in the options the runtime is one from before
// the find interface: no ICoreWebView2_28, no ICoreWebView2Environment15.
bool runtime_without_find();

// The web view's find (standin_find.cpp). Made with the web view, the one
// reference the web view's; closed with it (handlers released, every call
// fails). Options come only from the environment's CreateFindOptions.
void* make_find();
void close_find(void* find);
HRESULT create_find_options(ICoreWebView2FindOptions** out);
// True when `words` was a command of the find or of the program's find bar
// in `window`: "page-text TEXT", "find-bar", "type TEXT", "field-key VK
// [shift] [ctrl]", "find-bar-press NAME".
bool find_command(const std::vector<std::string>& words, const std::string& line, HWND window);
// The runtime's own find bar, which a Ctrl+F or F3 left to it opens.
void runtime_find_key(UINT virtual_key, bool ctrl, bool alt);

// The modifier keys held for one event, as the UI thread's key state shows
// them to the program (the runtime's events come while the user holds them).
class HeldKeys {
 public:
  explicit HeldKeys(const std::vector<std::string>& words) {
    GetKeyboardState(saved_);
    BYTE now[256];
    std::memcpy(now, saved_, sizeof now);
    for (const auto& word : words) {
      if (word == "ctrl") now[VK_CONTROL] = now[VK_LCONTROL] = 0x80;
      if (word == "shift") now[VK_SHIFT] = now[VK_LSHIFT] = 0x80;
      if (word == "alt") now[VK_MENU] = now[VK_LMENU] = 0x80;
    }
    SetKeyboardState(now);
  }
  ~HeldKeys() { SetKeyboardState(saved_); }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

 private:
  BYTE saved_[256]{};
};

// What every object of the stand-in carries after its interface pointer.
struct Header {
  const char* family;            // the interface named in the record
  std::vector<const IID*> iids;  // what QueryInterface answers with this object
  // What a runtime of this build lacks (an older one): refused as the
  // runtime would, and not counted as the stand-in's gap.
  std::vector<const IID*> withheld;
  std::atomic<ULONG> refs{1};
  // Of `refs`, those the stand-in holds itself (an object keeping another,
  // the references kept for the test's events); the rest are the program's,
  // and none may be left when the process ends.
  std::atomic<ULONG> own{0};
  void (*destroy)(void* self) = nullptr;
};

// Every object alive, for the check at the end of the process.
void track(Header* header);
void untrack(Header* header);
// The stand-in keeps the reference it already has (the creation's) / takes
// one more for itself / gives one of its own back.
void keep_own(void* self);
void take_own(void* self);
void drop_own(void* self);

// The runtime's objects may be used only on the thread that created the
// environment: a call from any other is a violation naming the method.
void note_environment_thread();
void check_thread(const void* self, const char* method);

// Wraps a method of a vtable in the thread check: `v.Navigate =
// on_ui<"Navigate"> | [](ICoreWebView2_28* self, ...) -> HRESULT { ... };`.
template <std::size_t N>
struct MethodName {
  char text[N];
  constexpr MethodName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};
template <MethodName name, class L, class Call>
struct OnUi;
template <MethodName name, class L, class R, class Self, class... A>
struct OnUi<name, L, R (L::*)(Self*, A...) const> {
  static R STDMETHODCALLTYPE call(Self* self, A... args) {
    check_thread(self, name.text);
    return L{}(self, args...);
  }
};
template <MethodName name>
struct OnUiThread {
  template <class L>
  auto operator|(L) const {
    return &OnUi<name, L, decltype(&L::operator())>::call;
  }
};
template <MethodName name>
inline constexpr OnUiThread<name> on_ui{};

// An object: the C interface struct (its vtable pointer) first, so that the
// interface pointer is the object.
template <class I>
struct Com {
  I iface{};
  Header header;
};

using Slot = void (*)();
Slot unimplemented_slot(std::size_t index);
HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE add_ref(void* self);
ULONG STDMETHODCALLTYPE release(void* self);

// A vtable whose every method fails loudly, with IUnknown filled in.
template <class Vtbl>
Vtbl base_vtbl() {
  static_assert(sizeof(Vtbl) % sizeof(Slot) == 0);
  constexpr std::size_t count = sizeof(Vtbl) / sizeof(Slot);
  Slot slots[count];
  for (std::size_t i = 0; i < count; ++i) slots[i] = unimplemented_slot(i);
  slots[0] = reinterpret_cast<Slot>(&query_interface);
  slots[1] = reinterpret_cast<Slot>(&add_ref);
  slots[2] = reinterpret_cast<Slot>(&release);
  Vtbl vtbl;
  std::memcpy(&vtbl, slots, sizeof vtbl);
  return vtbl;
}

// The vtable of an object the runtime has closed: every method but IUnknown's
// fails with ERROR_INVALID_STATE, as the runtime's do once its browser
// process has gone, and names itself in the record.
Slot closed_slot(std::size_t index);
template <class Vtbl>
const Vtbl* closed_vtbl() {
  static const Vtbl vtbl = [] {
    constexpr std::size_t count = sizeof(Vtbl) / sizeof(Slot);
    Slot slots[count];
    for (std::size_t i = 0; i < count; ++i) slots[i] = closed_slot(i);
    slots[0] = reinterpret_cast<Slot>(&query_interface);
    slots[1] = reinterpret_cast<Slot>(&add_ref);
    slots[2] = reinterpret_cast<Slot>(&release);
    Vtbl out;
    std::memcpy(&out, slots, sizeof out);
    return out;
  }();
  return &vtbl;
}

template <class T>
T* self_of(void* iface) {
  return reinterpret_cast<T*>(iface);
}

// A new object of the stand-in: one reference (the creation's), tracked for the
// check at the end of the process, freed through its header.
template <class T, class Vtbl>
T* make(const Vtbl* vtbl, const char* family, std::vector<const IID*> iids) {
  auto* object = new T();
  object->iface.lpVtbl = const_cast<Vtbl*>(vtbl);
  object->header.family = family;
  object->header.iids = std::move(iids);
  object->header.destroy = [](void* self) {
    untrack(&reinterpret_cast<T*>(self)->header);
    delete reinterpret_cast<T*>(self);
  };
  track(&object->header);
  return object;
}

// Registered event handlers of one event, in the order added.
class Handlers {
 public:
  EventRegistrationToken add(void* handler);
  HRESULT remove(EventRegistrationToken token);
  // Releases every handler, as a closed web view does.
  void clear();
  // Each handler's interface pointer, with a reference held for the call.
  template <class H, class... A>
  std::size_t invoke(A... args) {
    auto copy = list_;
    for (auto& entry : copy) {
      auto* handler = static_cast<H*>(entry.second);
      handler->lpVtbl->AddRef(handler);
      handler->lpVtbl->Invoke(handler, args...);
      handler->lpVtbl->Release(handler);
    }
    return copy.size();
  }

 private:
  std::vector<std::pair<INT64, void*>> list_;
  INT64 next_ = 1;
};

// The words after `key` on its line of standin-options.txt (read again on
// each call), or nullopt when no line starts with it. The options set up
// what the runtime does before the program could send a command: injected
// creation failures, a taskbar that is not ready.
std::optional<std::vector<std::string>> option(const std::string& key);

// The web view's command entry: one line of standin-commands.txt.
void run_command(const std::string& line);
// Runs on every poll of the command file, also inside modal loops.
void tick();

// Creates the environment (answering `handler` through the queue).
HRESULT create_environment(const std::wstring& user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace standin
