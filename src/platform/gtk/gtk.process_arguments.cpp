#include "../process_arguments.h"

namespace ostrel::platform {

// The bytes the program was started with: file names and URLs pass unchanged.
std::vector<std::string> process_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace ostrel::platform
