// The TCP server that a Novum/NOE sorter client polls for the attached counting machine and the
// result of the last count: one JSON object per message; one thread serves every connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "integration/client_filter.h"
#include "integration/command_exec.h"

namespace vk {

// Delivers the attached devices (key: port caption, value: device name); leaving data empty
// (std::nullopt) means nothing was delivered.
using TOnGetDevices = std::function<void(std::optional<std::map<std::string, std::string>>& data)>;
// status arrives preset to 0 and statusMsg empty.
using TOnGetStatus =
    std::function<void(const std::string& idDevice, uint8_t& status, std::string& statusMsg)>;
// jsonReports arrives empty and count 0; count 0 means there is no result to send.
using TOnGetResult =
    std::function<void(const std::string& idDevice, std::string& jsonReports, uint8_t& count)>;
using TOnClearResult = std::function<void()>;
using TOnExternalLog = std::function<void(const std::string& text)>;

// Where the server listens and writes its traffic log. The address is every interface, since
// the client runs on another machine; tests bind to the loopback address.
struct TNOESorterOptions {
  std::string bindAddress = "0.0.0.0";
  // Empty: the folder "log" beside the program.
  std::filesystem::path logFolder;
  // Peers allowed to connect; any other is closed as soon as it arrives.
  TClientFilter allowedClients;
  // Connections served at once. A client is never cut for being quiet; only when every slot is
  // taken does a newcomer take the slot of the connection idle longest (idle: no complete
  // request since it connected or since its last one, whatever bytes it sent meanwhile), and
  // only once that one has been idle for evictAfter. Until then the newcomer is closed, so that
  // a storm of fresh connections cannot push out a client that asks regularly.
  int maxConnections = 16;
  std::chrono::milliseconds evictAfter = std::chrono::seconds(10);
  // Bytes the traffic log takes per day; beyond them, one line per hour says what was left out.
  uint64_t trafficLogDailyLimit = 10 * 1024 * 1024;
};

class TNOESorter {
 public:
  // Builds the server for port (0: any free port, see BoundPort) and registers the commands;
  // it does not listen yet.
  explicit TNOESorter(uint16_t port, TNOESorterOptions options = {});
  static std::unique_ptr<TNOESorter> Create(uint16_t port, TNOESorterOptions options = {});
  // Stops the server first.
  ~TNOESorter();
  TNOESorter(const TNOESorter&) = delete;
  TNOESorter& operator=(const TNOESorter&) = delete;

  // Starts listening unless already active; returns whether the server is active. A port that
  // cannot be bound raises std::runtime_error.
  bool StartServer();
  // Stops listening, closes every connection and waits for the serving thread. On the
  // user-interface thread, while that thread waits for this very thread to run one of the
  // callbacks, it cannot be waited for: its pending callback is skipped and it closes the
  // connections and ends on its own right after.
  void StopServer();
  bool Active() const;
  // The port actually listened on (useful after port 0); 0 while not active.
  uint16_t BoundPort() const;
  // The traffic log file ("novumTcp_" + creation date + ".log").
  const std::filesystem::path& TrafficLogFile() const;

  // Properties. Set them before StartServer: the serving thread reads them unlocked.
  // OnGetDevices, OnGetStatus, OnGetResults and OnClearResult run on the user-interface thread
  // (the serving thread waits); OnExternalLog runs on the serving thread.
  void SetOnExternalLog(TOnExternalLog f);
  void SetOnGetDevices(TOnGetDevices f);
  void SetOnGetStatus(TOnGetStatus f);
  void SetOnGetResults(TOnGetResult f);
  void SetOnClearResult(TOnClearResult f);
  void SetAppName(const std::string& name);
  void SetAppVer(const std::string& ver);
  const std::string& AppName() const;
  const std::string& AppVer() const;

  // The reply to one received text (empty: no reply). Public for the serving thread and for
  // callers that want the protocol without a socket.
  std::string retrieveData(const std::string& text);

  struct TState;

 private:
  std::shared_ptr<TState> FState;
};

}  // namespace vk
