#pragma once

namespace ostrel {

// This process's id, as the system reports it (names per-process temporary files).
long current_process_id();

}  // namespace ostrel
