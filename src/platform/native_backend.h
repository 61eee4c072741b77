// The real backend of the platform this program was built for.
#pragma once

#include <memory>

#include "backend.h"

namespace ostrel::platform {

std::unique_ptr<Backend> make_native_backend();

// Every text shown from here on is in the user's language (see translation.h),
// as this platform's settings choose it. Called first, on the main thread.
void use_native_translations();

}  // namespace ostrel::platform
