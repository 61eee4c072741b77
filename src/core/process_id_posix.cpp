#include "process_id.h"

#include <unistd.h>

namespace ostrel {

long current_process_id() { return static_cast<long>(getpid()); }

}  // namespace ostrel
