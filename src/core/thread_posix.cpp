#include "thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "thread_name.h"

namespace ostrel {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  name_current_thread(start->name);
  start->body();
  return nullptr;
}

Result<pthread_t> start_thread(std::size_t stack_bytes, std::string name, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
  auto* start = new Start{std::move(name), std::move(body)};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return make_error(ErrorKind::platform, std::string("pthread_create: ") + std::strerror(rc));
  }
  return thread;
}

}  // namespace

Status spawn_thread(const std::string& name, std::function<void()> body) {
  auto thread = start_thread(0, name, std::move(body));
  if (!thread) return thread.error();
  pthread_detach(*thread);
  return {};
}

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  auto thread = start_thread(stack_bytes, "", std::move(body));
  if (!thread) return thread.error();
  pthread_join(*thread, nullptr);
  return {};
}

}  // namespace ostrel
