// The sockets of the program on Winsock 2: the same calls as on POSIX, with WSAPoll for the
// wait. Winsock is started once, on the first use, and left running until the process ends.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The socket headers go before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/socket.h"

#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif

namespace vk::platform {

namespace {

// Holds the code of this thread's last failed accept, receive, send or wait, so that Winsock calls
// made in between cannot change what LastSocketError reports. ListenTcp does not use it; it puts
// the reason in its exception.
thread_local int tlsLastError = 0;

void StartWinsock() {
  static std::once_flag once;
  // Static, so that after a failed start every later call raises the same error instead of trying
  // again.
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) throw std::runtime_error("WSAStartup failed: " + std::to_string(result));
}

std::string MessageOf(int err) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // A code without a system text still gives something readable, such as "error 12345".
  std::string s = n && text ? std::string(text, n) : "error " + std::to_string(err);
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

SOCKET S(TSocket s) {
  return static_cast<SOCKET>(s);
}

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

TSocket ListenTcp(const std::string& address, uint16_t port, uint16_t& boundPort) {
  // This is the only place that starts Winsock, so the accept, receive, send and poll calls depend
  // on a listener having been made first.
  StartWinsock();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // inet_pton takes numeric addresses only; a host name such as "localhost" is refused here.
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    throw std::runtime_error("invalid listening address: " + address);
  // Child processes do not inherit the handle; otherwise one could keep the port occupied after
  // this process has closed it.
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket: " + MessageOf(::WSAGetLastError()));
  // Without it another program could bind the same port and take our connections.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, SOMAXCONN) != 0 ||
      !SetNonBlocking(s)) {
    // Saved before closesocket, which may replace the thread's error code.
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             MessageOf(err));
  }
  int len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  // For port 0 the system picks the port at bind, so the number is read back from the socket
  // instead of copied from the argument.
  boundPort = ntohs(sa.sin_port);
  return static_cast<TSocket>(s);
}

TAccept AcceptTcp(TSocket listener, TSocket& client, std::string& host, std::string& peer) {
  sockaddr_in sa{};
  int len = sizeof sa;
  SOCKET s = ::accept(S(listener), reinterpret_cast<sockaddr*>(&sa), &len);
  if (s == INVALID_SOCKET) {
    tlsLastError = ::WSAGetLastError();
    // Nobody waiting, a peer that reset before it was taken and an interrupted call are normal for
    // a listener; the caller just waits again. client, host and peer stay untouched.
    if (tlsLastError == WSAEWOULDBLOCK || tlsLastError == WSAECONNRESET || tlsLastError == WSAEINTR)
      return TAccept::kNone;
    return TAccept::kFailed;
  }
  SetNonBlocking(s);
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  char ip[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
  host = ip;
  peer = host + ":" + std::to_string(ntohs(sa.sin_port));
  client = static_cast<TSocket>(s);
  return TAccept::kAccepted;
}

std::ptrdiff_t ReceiveSome(TSocket s, char* buf, std::size_t size) {
  // recv takes an int, so a larger size is capped: 3,000,000,000 becomes 2,147,483,647.
  const int want = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
  const int n = ::recv(S(s), buf, want, 0);
  if (n >= 0) return n;
  tlsLastError = ::WSAGetLastError();
  // Real errors are folded into 0, the same answer as an orderly close, so callers have one case
  // for the end of a connection. A size of 0 would also give 0, so ask for at least one byte.
  return tlsLastError == WSAEWOULDBLOCK ? -1 : 0;
}

std::ptrdiff_t SendSome(TSocket s, const char* data, std::size_t size) {
  const int want = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
  const int n = ::send(S(s), data, want, 0);
  if (n >= 0) return n;
  tlsLastError = ::WSAGetLastError();
  // The reverse of ReceiveSome: 0 means the send buffer is full and the rest should wait until the
  // socket is writable, while -1 means the connection is lost.
  return tlsLastError == WSAEWOULDBLOCK ? 0 : -1;
}

void CloseSocket(TSocket s) {
  if (s != kNoSocket) ::closesocket(S(s));
}

int WaitSockets(std::vector<TSocketWait>& set, int timeoutMs) {
  std::vector<WSAPOLLFD> fds(set.size());
  // fds is built in the order of set, so index i names the same socket in both when the results
  // are copied back.
  for (std::size_t i = 0; i < set.size(); ++i) {
    fds[i].fd = S(set[i].socket);
    fds[i].events = static_cast<SHORT>((set[i].wantRead ? POLLRDNORM : 0) |
                                       (set[i].wantWrite ? POLLWRNORM : 0));
  }
  if (fds.empty()) {
    // WSAPoll refuses an empty set; the caller only wants the pause.
    ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (n == SOCKET_ERROR) {
    tlsLastError = ::WSAGetLastError();
    return -1;
  }
  for (std::size_t i = 0; i < set.size(); ++i) {
    // An entry that asked for neither direction can still report a hang-up or an error, which the
    // system returns unasked.
    const SHORT r = fds[i].revents;
    // Failures count as readable, so the next ReceiveSome meets the error and the caller learns of
    // it. Both flags are overwritten after a time-out too, so a set can be reused; only a failed
    // wait leaves them as they were.
    set[i].readable = (r & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    set[i].writable = (r & (POLLWRNORM | POLLERR | POLLHUP)) != 0;
  }
  return n;
}

std::string LastSocketError() {
  return MessageOf(tlsLastError);
}

}  // namespace vk::platform
