#include "platform/local_peer.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace vk::platform {

std::optional<uint32_t> LocalPeerUid(std::intptr_t descriptor) {
  if (descriptor < 0) return std::nullopt;
  const int fd = static_cast<int>(descriptor);
#if defined(__linux__)
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return std::nullopt;
  return static_cast<uint32_t>(cred.uid);
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return std::nullopt;
  return static_cast<uint32_t>(uid);
#endif
}

uint32_t ProcessUid() {
  return static_cast<uint32_t>(::geteuid());
}

}  // namespace vk::platform
