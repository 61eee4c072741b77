#include <windows.h>

#include <process.h>

#include <memory>

#include "thread.h"
#include "thread_name.h"
#include "windows_text.h"

namespace ostrel {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

unsigned __stdcall thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  name_current_thread(start->name);
  start->body();
  return 0;
}

// The system's own threads, not the POSIX layer of the toolchain: a thread
// detached there just after its creation may never run.
Result<HANDLE> start_thread(std::size_t stack_bytes, std::string name, std::function<void()> body) {
  auto* start = new Start{std::move(name), std::move(body)};
  auto handle = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, start, 0, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    delete start;
    return make_error(ErrorKind::platform, "_beginthreadex: " + last_error_text(error));
  }
  return handle;
}

}  // namespace

Status spawn_thread(const std::string& name, std::function<void()> body) {
  auto thread = start_thread(0, name, std::move(body));
  if (!thread) return thread.error();
  CloseHandle(*thread);
  return {};
}

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  auto thread = start_thread(stack_bytes, "", std::move(body));
  if (!thread) return thread.error();
  WaitForSingleObject(*thread, INFINITE);
  CloseHandle(*thread);
  return {};
}

}  // namespace ostrel
