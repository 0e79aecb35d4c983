#include "support/noe_client.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace vk::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#ifdef _WIN32
using TNativeSocket = SOCKET;
constexpr int kSendFlags = 0;
// Winsock counts its users; each client is one, so it stays started while a client lives.
bool StartSockets() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void StopSockets() {
  ::WSACleanup();
}
void CloseNative(TNativeSocket s) {
  ::closesocket(s);
}
int Poll(pollfd* p, int timeoutMs) {
  return ::WSAPoll(p, 1, timeoutMs);
}
#else
using TNativeSocket = int;
// A server that has closed the connection must fail the send, not end the test program.
constexpr int kSendFlags = MSG_NOSIGNAL;
bool StartSockets() {
  return true;
}
void StopSockets() {}
void CloseNative(TNativeSocket s) {
  ::close(s);
}
int Poll(pollfd* p, int timeoutMs) {
  return ::poll(p, 1, timeoutMs);
}
#endif

// The class keeps the socket as intptr_t, so its header needs no platform header; this turns it
// back.
TNativeSocket Native(intptr_t s) {
  return static_cast<TNativeSocket>(s);
}

}  // namespace

TNoeClient::TNoeClient(uint16_t port) {
  // Set before any early return, so the destructor balances the start even when no socket could be
  // made.
  FStarted = StartSockets();
  if (!FStarted) return;
  const TNativeSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
  FSocket = static_cast<intptr_t>(s);
#ifdef _WIN32
  if (s == INVALID_SOCKET) FSocket = -1;
#endif
  if (FSocket == -1) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  FConnected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TNoeClient::~TNoeClient() {
  if (FSocket != -1) CloseNative(Native(FSocket));
  if (FStarted) StopSockets();
}

bool TNoeClient::Send(const std::string& text) {
  size_t sent = 0;
  // In pieces, since Winsock takes the length as an int.
  while (sent < text.size()) {
    // A call may take fewer bytes than offered, so the loop goes on from what was really sent. A
    // text of 2.5 MiB needs at least three calls; an empty one needs none and succeeds.
    const auto n =
        ::send(Native(FSocket), text.data() + sent,
               static_cast<int>(std::min<size_t>(text.size() - sent, 1 << 20)), kSendFlags);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

long TNoeClient::ReceiveSome(char* buf, size_t size, std::chrono::milliseconds limit) {
  pollfd p{};
  p.fd = Native(FSocket);
  p.events = POLLIN;
  // A failed poll counts as nothing received, while a failed recv, such as a reset, counts below
  // as the end of the connection.
  if (Poll(&p, static_cast<int>(limit.count())) <= 0) return -1;
  const auto n = ::recv(Native(FSocket), buf, static_cast<int>(size), 0);
  return n > 0 ? static_cast<long>(n) : 0;
}

std::string TNoeClient::Reply(std::chrono::milliseconds limit) {
  std::string got;
  const auto until = Clock::now() + limit;
  char buf[4096];
  while (Clock::now() < until) {
    const long n = ReceiveSome(buf, sizeof buf, 20ms);
    if (n < 0) continue;
    if (n == 0) break;
    got.append(buf, static_cast<size_t>(n));
    // Everything received so far is checked again after each piece: {"a": is not yet a value and
    // reading goes on, {"a":1} ends it at once.
    if (nlohmann::json::accept(got)) break;
  }
  return got;
}

std::string TNoeClient::Ask(const std::string& request) {
  if (!Send(request)) return "<send failed>";
  return Reply();
}

nlohmann::json TNoeClient::AskJson(const std::string& request) {
  const std::string reply = Ask(request);
  // Checked first because parse would throw on a partial or empty reply; the text returned becomes
  // a JSON string.
  if (!nlohmann::json::accept(reply)) return "no reply: " + reply;
  return nlohmann::json::parse(reply);
}

bool TNoeClient::ClosedByServer(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  char buf[4096];
  while (Clock::now() < until) {
    // Data and quiet spells both keep the loop going; only an ended connection gives 0.
    if (ReceiveSome(buf, sizeof buf, 20ms) == 0) return true;
  }
  return false;
}

}  // namespace vk::test
