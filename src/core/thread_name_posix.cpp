#include "thread_name.h"

#include <pthread.h>

namespace ostrel {

void name_current_thread(const std::string& name) {
  if (name.empty()) return;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());  // the system keeps 15 bytes
}

}  // namespace ostrel
