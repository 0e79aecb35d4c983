// A client of the NOE sorter server over real TCP on the loopback address, as the sorter's own
// program talks to it: a request is sent as it stands, a reply read until its bytes form one
// JSON value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vk::test {

class TNoeClient {
 public:
  // Connects at once; connected() tells whether the server took the connection.
  explicit TNoeClient(uint16_t port);
  ~TNoeClient();
  TNoeClient(const TNoeClient&) = delete;
  TNoeClient& operator=(const TNoeClient&) = delete;

  bool connected() const { return FConnected; }

  // Sends all of text; false when the connection failed on the way.
  bool Send(const std::string& text);
  // One reply: bytes until they form one JSON value, or what came before the limit or the close.
  std::string Reply(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // A request and its reply ("<send failed>" when the request could not be sent).
  std::string Ask(const std::string& request);
  // The reply parsed; a text saying what came instead when it is no JSON value.
  nlohmann::json AskJson(const std::string& request);
  // Whether the server closed the connection within the limit (what it sends meanwhile is
  // read and dropped).
  bool ClosedByServer(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  // Waits up to limit for bytes; their count, 0 when the connection ended, -1 when none came.
  long ReceiveSome(char* buf, size_t size, std::chrono::milliseconds limit);

  intptr_t FSocket = -1;
  bool FStarted = false;  // the system's socket layer, where it needs starting
  bool FConnected = false;
};

}  // namespace vk::test
