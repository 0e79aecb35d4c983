// A TCP relay on the loopback address in front of a test server, which a test can freeze: while
// frozen it neither accepts nor forwards anything, yet every connection stays open and the
// kernel still acknowledges what is sent, as a stalled server or a network that holds packets
// looks to the client. POSIX only; elsewhere Running() is false.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace vk::test {

class TTcpProxy {
 public:
  // Listens on a free port of 127.0.0.1 and relays every connection to targetPort there.
  explicit TTcpProxy(uint16_t targetPort);
  ~TTcpProxy();
  TTcpProxy(const TTcpProxy&) = delete;
  TTcpProxy& operator=(const TTcpProxy&) = delete;

  bool Running() const { return FListen >= 0; }
  uint16_t Port() const { return FPort; }
  void Freeze(bool frozen) { FFrozen = frozen; }

 private:
  void Loop();

  uint16_t FTarget;
  uint16_t FPort = 0;
  int FListen = -1;
  std::atomic<bool> FFrozen{false};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace vk::test
