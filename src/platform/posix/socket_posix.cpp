/*
 * Wraps non-blocking IPv4 TCP sockets. A listener from ListenTcp goes into WaitSockets, and once
 * it is readable AcceptTcp yields clients for ReceiveSome and SendSome; the caller ends each
 * socket with CloseSocket. ListenTcp throws on failure, while the later steps report through their
 * return values. They keep the error number per thread, so LastSocketError must be asked on the
 * thread where the call failed.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vk::platform {

namespace {

thread_local int tlsLastError = 0;

std::string ErrorText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace

TSocket ListenTcp(const std::string& address, uint16_t port, uint16_t& boundPort) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    throw std::runtime_error("invalid listening address: " + address);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(ErrorText("socket", errno));
  // Lets a restarted program listen again at once while old connections linger in TIME_WAIT;
  // a port held by a live listener still fails to bind.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(
        ErrorText("cannot listen on " + address + ":" + std::to_string(port), err));
  }
  // With port 0 the system picks a free port at bind, so the real number has to be read back.
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  boundPort = ntohs(sa.sin_port);
  return fd;
}

TAccept AcceptTcp(TSocket listener, TSocket& client, std::string& host, std::string& peer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  const int fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&sa), &len,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    tlsLastError = errno;
    // Nothing is waiting, or the connection was lost before it was taken; the listener itself is
    // still usable, so the caller just tries again later.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED ||
        errno == EPROTO)
      return TAccept::kNone;
    return TAccept::kFailed;
  }
  // Sends small writes at once instead of holding them back to be gathered.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char ip[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
  host = ip;
  peer = host + ":" + std::to_string(ntohs(sa.sin_port));
  client = fd;
  return TAccept::kAccepted;
}

// Returns the bytes read, -1 when nothing is there yet, and 0 when the stream has ended or failed.
// SendSome uses 0 and -1 the other way round. A size of 0 would look like an end.
std::ptrdiff_t ReceiveSome(TSocket s, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(s), buf, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    tlsLastError = errno;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    return 0;
  }
}

// May take fewer bytes than given; the caller keeps the rest. 0 means the send buffer is full, -1
// that sending failed. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that
// could end the program.
std::ptrdiff_t SendSome(TSocket s, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    tlsLastError = errno;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void CloseSocket(TSocket s) {
  if (s != kNoSocket) ::close(static_cast<int>(s));
}

int WaitSockets(std::vector<TSocketWait>& set, int timeoutMs) {
  std::vector<pollfd> fds(set.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    fds[i].fd = static_cast<int>(set[i].socket);
    fds[i].events =
        static_cast<short>((set[i].wantRead ? POLLIN : 0) | (set[i].wantWrite ? POLLOUT : 0));
  }
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    tlsLastError = errno;
    return -1;
  }
  for (std::size_t i = 0; i < set.size(); ++i) {
    const short r = fds[i].revents;
    // poll reports hang-ups and errors even when not asked for. Counting them as readable leads
    // the caller to ReceiveSome, where the end shows.
    set[i].readable = (r & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    set[i].writable = (r & (POLLOUT | POLLERR | POLLHUP)) != 0;
  }
  return n;
}

std::string LastSocketError() {
  return std::strerror(tlsLastError);
}

}  // namespace vk::platform
