// Who is at the other end of a local (Unix domain) socket, so that a program listening at the
// name of another user's program, or a process of another user asking it, is not trusted.
#pragma once

#include <cstdint>
#include <optional>

namespace vk::platform {

// The user id of the process at the other end of the connected local socket descriptor (the
// credentials it had when it connected or began to listen); none when the system cannot tell.
// Windows has no such sockets in this program and always gives none.
std::optional<uint32_t> LocalPeerUid(std::intptr_t descriptor);

// The user id this process runs under (its effective id); 0 on Windows.
uint32_t ProcessUid();

}  // namespace vk::platform
