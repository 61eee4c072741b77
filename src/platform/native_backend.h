// The real backend of the platform this program was built for.
#pragma once

#include <memory>

#include "backend.h"

namespace ostrel::platform {

std::unique_ptr<Backend> make_native_backend();

}  // namespace ostrel::platform
