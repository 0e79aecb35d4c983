// TCP sockets for the servers of the program: a listening socket, non-blocking connections and
// one wait over a set of them, so that one thread can serve every peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vk::platform {

// A socket handle (a descriptor on POSIX, a SOCKET on Windows).
using TSocket = std::intptr_t;
inline constexpr TSocket kNoSocket = -1;

// Listens on address (dotted IPv4) and port (0: any free port) with the system's longest
// backlog; the socket is non-blocking. boundPort receives the port actually used. Raises
// std::runtime_error with the system's reason when the port cannot be bound.
TSocket ListenTcp(const std::string& address, uint16_t port, uint16_t& boundPort);

enum class TAccept {
  kAccepted,
  kNone,    // nobody waiting (or the peer gave up before it was taken)
  kFailed,  // the system refused (out of descriptors and the like): LastSocketError tells why
};

// Takes one waiting connection without blocking. The new socket is non-blocking with
// TCP_NODELAY; host is the peer's address, peer its address and port.
TAccept AcceptTcp(TSocket listener, TSocket& client, std::string& host, std::string& peer);

// Bytes read (> 0); 0 when the peer closed or the connection failed; -1 when nothing is
// waiting.
std::ptrdiff_t ReceiveSome(TSocket s, char* buf, std::size_t size);

// Bytes written (>= 0, possibly fewer than size); -1 when the connection failed. Never raises a
// signal for a peer that has gone.
std::ptrdiff_t SendSome(TSocket s, const char* data, std::size_t size);

void CloseSocket(TSocket s);

// One entry of a wait: what to wait for, and afterwards what happened.
struct TSocketWait {
  TSocket socket = kNoSocket;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;  // also set for a closed or failed connection, so that reading tells
  bool writable = false;
};

// Waits up to timeoutMs (-1: no limit) until one of the sockets is ready; returns the number
// of ready entries, 0 after the time-out, -1 on a failure (LastSocketError).
int WaitSockets(std::vector<TSocketWait>& set, int timeoutMs);

// The system's text for the last failed socket call of this thread.
std::string LastSocketError();

}  // namespace vk::platform
