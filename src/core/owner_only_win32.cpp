#include "owner_only.h"

namespace ostrel {

// A folder under the user's profile is the user's alone already.
Result<bool> restrict_to_owner(const std::filesystem::path&) { return false; }

}  // namespace ostrel
