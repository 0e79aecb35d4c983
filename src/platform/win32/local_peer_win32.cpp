#include "platform/local_peer.h"

namespace vk::platform {

// The single-instance guard of Windows is a mutex in the logon's own namespace, not a socket.
std::optional<uint32_t> LocalPeerUid(std::intptr_t) {
  return std::nullopt;
}

uint32_t ProcessUid() {
  return 0;
}

}  // namespace vk::platform
