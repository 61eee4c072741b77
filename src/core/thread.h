// Threads with names and stack sizes the standard library cannot set.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result.h"

namespace ostrel {

// Starts a detached thread named `name` (empty: unnamed).
Status spawn_thread(const std::string& name, std::function<void()> body);

// Runs body on a new thread with the given stack size and waits for it.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace ostrel
