#include "platform/process_arguments.h"

// The entry point platform/process_arguments.h declares: the bytes the program
// was started with, so file names and URLs pass unchanged.
std::vector<std::string> ostrel::platform::process_arguments(int argc, char** argv) { return {argv, argv + argc}; }
