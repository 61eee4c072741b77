// Names the calling thread where the system shows it (debuggers, process lists).
#pragma once

#include <string>

namespace ostrel {

void name_current_thread(const std::string& name);  // empty: left unnamed

}  // namespace ostrel
