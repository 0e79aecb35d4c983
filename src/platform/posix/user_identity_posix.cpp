#include <unistd.h>

#include <string>

#include "platform/user_identity.h"

namespace vk::platform {

std::string CurrentUserSid() {
  // The real user, not the effective one: a set-uid helper must not pass for its owner.
  return "S-1-22-1-" + std::to_string(static_cast<unsigned long long>(getuid()));
}

}  // namespace vk::platform
