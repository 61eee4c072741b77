// This process's command line as the backend of this platform reads it.
#pragma once

#include <string>
#include <vector>

namespace ostrel::platform {

// Every argument as UTF-8, program first. `argc` and `argv` are main's, used
// where they already are the system's own arguments.
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace ostrel::platform
