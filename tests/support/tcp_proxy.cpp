/*
 * Relays bytes both ways between each accepted client and a connection of its own to the target
 * port, all on one background thread built on poll. The constructor opens the listener and starts
 * that thread; the destructor raises FStop, joins, then closes the listener. The loop reads the
 * atomics FStop and FFrozen once per round. On Windows the members are stubs that make no socket
 * or thread.
 */
#include "support/tcp_proxy.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace vk::test {

#ifdef _WIN32

TTcpProxy::TTcpProxy(uint16_t targetPort) : FTarget(targetPort) {}
TTcpProxy::~TTcpProxy() = default;
void TTcpProxy::Loop() {}

#else

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  return sa;
}

// Writes all of the bytes; false when the peer has gone.
bool WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test program.
    const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

TTcpProxy::TTcpProxy(uint16_t targetPort) : FTarget(targetPort) {
  FListen = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose a free port; getsockname then reads it back into sa.
  sockaddr_in sa = Loopback(0);
  socklen_t len = sizeof sa;
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(FListen, 64) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    if (FListen >= 0) ::close(FListen);
    FListen = -1;
    return;
  }
  FPort = ntohs(sa.sin_port);
  FThread = std::thread([this] { Loop(); });
}

TTcpProxy::~TTcpProxy() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  if (FListen >= 0) ::close(FListen);
}

void TTcpProxy::Loop() {
  struct TPair {
    int client;
    int server;
  };
  std::vector<TPair> pairs;
  auto closePair = [](const TPair& p) {
    ::close(p.client);
    ::close(p.server);
  };
  while (!FStop) {
    // One copy per round: fds is empty when frozen, so a second read that differed could index
    // into nothing.
    const bool frozen = FFrozen;
    std::vector<pollfd> fds;
    // Frozen: nothing is polled, so nothing is accepted, read or forwarded.
    if (!frozen) {
      fds.push_back({FListen, POLLIN, 0});
      for (const TPair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
    }
    // The 20 ms timeout bounds how long a stop or a thaw goes unnoticed.
    if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0 || frozen) continue;
    std::vector<TPair> open;
    for (size_t i = 0; i < pairs.size(); ++i) {
      bool alive = true;
      for (int side = 0; side < 2 && alive; ++side) {
        // Slot 0 is the listener, so the server side of pair 1 is at 1 + 2 + 1 = 4.
        const pollfd& f = fds[1 + 2 * i + size_t(side)];
        if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        const ssize_t n = ::recv(f.fd, buf, sizeof buf, 0);
        const int other = side == 0 ? pairs[i].server : pairs[i].client;
        // End of stream or an error on either side ends the whole pair.
        alive = n > 0 && WriteAll(other, buf, n);
      }
      if (alive) {
        open.push_back(pairs[i]);
      } else {
        closePair(pairs[i]);
      }
    }
    pairs = std::move(open);
    // Accepted after the relaying, since a new pair has no slot in this round's fds.
    if (fds[0].revents & POLLIN) {
      const int client = ::accept(FListen, nullptr, nullptr);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in target = Loopback(FTarget);
      if (server >= 0 &&
          ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        pairs.push_back({client, server});
      } else {
        ::close(client);
        if (server >= 0) ::close(server);
      }
    }
  }
  for (const TPair& p : pairs) closePair(p);
}

#endif

}  // namespace vk::test
