#include "process_id.h"

#include <process.h>

namespace ostrel {

long current_process_id() { return _getpid(); }

}  // namespace ostrel
