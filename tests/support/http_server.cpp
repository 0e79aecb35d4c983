/*
 * Runs two kinds of local endpoint for tests: an HTTP or HTTPS server on its own thread, and a
 * bare port that never answers. Both let the system pick a free port on 127.0.0.1. The server has
 * a port only after Start, which must come before Url; the bare port is bound at construction and
 * refuses connections until Listen.
 */
#include "support/http_server.h"

#ifdef _WIN32
#include <winsock2.h>  // httplib has started Winsock
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

namespace vk::test {

TTestHttpServer::TTestHttpServer(const TestCa* tls, int minTlsVersion) : FTls(tls != nullptr) {
  if (tls) {
    auto ssl = std::make_unique<httplib::SSLServer>(tls->ServerCertFile().string().c_str(),
                                                    tls->ServerKeyFile().string().c_str());
    // 0 leaves the library's own minimum TLS version in place.
    if (minTlsVersion) SSL_CTX_set_min_proto_version(ssl->ssl_context(), minTlsVersion);
    FServer = std::move(ssl);
  } else {
    FServer = std::make_unique<httplib::Server>();
  }
}

TTestHttpServer::~TTestHttpServer() {
  Stop();
}

void TTestHttpServer::Start() {
  if (!FServer->is_valid()) throw std::runtime_error("the test server's TLS set-up failed");
  FPort = FServer->bind_to_any_port("127.0.0.1");
  if (FPort <= 0) throw std::runtime_error("the test server found no free port");
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  // stop() only reaches a server that is already running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!FServer->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the test server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TTestHttpServer::Stop() {
  // Not joinable means never started or already stopped, so the destructor may follow an explicit
  // Stop.
  if (!FThread.joinable()) return;
  FServer->stop();
  FThread.join();
}

std::string TTestHttpServer::Url() const {
  return (FTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(FPort);
}

TSilentPort::TSilentPort() {
  const auto sock = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
  if (sock == INVALID_SOCKET) throw std::runtime_error("no socket");
  int length = sizeof(sockaddr_in);
#else
  if (sock < 0) throw std::runtime_error("no socket");
  socklen_t length = sizeof(sockaddr_in);
#endif
  FSocket = static_cast<intptr_t>(sock);
  // Zeroed, so the port is 0 and bind picks a free one, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    Close();
    throw std::runtime_error("no port on 127.0.0.1");
  }
  FPort = ntohs(address.sin_port);
}

TSilentPort::~TSilentPort() {
  Close();
}

void TSilentPort::Close() {
  if (FSocket == -1) return;
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(FSocket));
#else
  ::close(static_cast<int>(FSocket));
#endif
  FSocket = -1;
}

void TSilentPort::Listen() {
#ifdef _WIN32
  const auto sock = static_cast<SOCKET>(FSocket);
#else
  const auto sock = static_cast<int>(FSocket);
#endif
  // The system completes connections by itself, up to the backlog, and nothing here accepts them,
  // so a client connects and then waits for a reply.
  if (::listen(sock, 4) != 0) throw std::runtime_error("the port cannot listen");
}

}  // namespace vk::test
