#include "integration/noe_sorter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/local_time.h"
#include "base/log.h"
#include "base/ui_dispatch.h"
#include "platform/private_file.h"
#include "platform/program.h"
#include "platform/socket.h"

namespace vk {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A request is a small JSON object (well under a hundred bytes). Whatever one pass receives
// beyond this is not a request of this protocol; it is read and thrown away so that a peer
// cannot make a connection hold more memory than this, however much it sends.
constexpr size_t kMaxRequest = 64 * 1024;
// One pass reads at most this much from one connection, so that a peer sending without pause
// cannot keep the others from being served.
constexpr size_t kMaxReadPerPass = 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
// Deeper requests are refused before anything walks them recursively (writing them back as text).
constexpr int kMaxJsonDepth = 64;
constexpr auto kPass = std::chrono::milliseconds(100);

std::string NowText(const char* fmt, bool withMillis) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::string s = FormatLocalTime(system_clock::to_time_t(now), fmt);
  if (withMillis) {
    char ms[8];
    std::snprintf(
        ms, sizeof ms, ".%03d",
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    s += ms;
  }
  return s;
}

// Received bytes are ASCII text on this protocol; anything above 127 cannot be part of it.
std::string AsciiText(const std::string& bytes) {
  std::string s = bytes;
  for (char& c : s)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return s;
}

// The traffic log holds raw peer data, so every byte that could break a line or is not
// printable is escaped; the rest (JSON text above all) stays readable as it was sent.
std::string Printable(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Dump(const ordered_json& j) {
  return j.dump(-1, ' ', true, json::error_handler_t::replace);
}

// A request object, or a discarded value when the text is not JSON or nests too deeply.
ordered_json ParseRequest(const std::string& text) {
  bool tooDeep = false;
  ordered_json::parser_callback_t cb = [&tooDeep](int depth, ordered_json::parse_event_t,
                                                  ordered_json&) {
    if (depth > kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  ordered_json j = ordered_json::parse(text, cb, false);
  if (tooDeep) return ordered_json(ordered_json::value_t::discarded);
  return j;
}

// A member read as text: strings as they are, other values as their JSON text, none as "".
std::string MemberText(const ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return Dump(*it);
}

// A member read as an integer: whole JSON numbers and texts holding one; anything else is 0.
int64_t MemberInt(const ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
      return static_cast<int64_t>(d);
    return 0;
  }
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size()) return v;
  }
  return 0;
}

uint8_t LowByte(int64_t v) {
  return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFFu);
}

std::string StatusReply(const std::string& id, int status) {
  ordered_json j;
  j["id"] = id;
  j["status"] = status;
  return Dump(j);
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c > 127) return false;
  return true;
}

// A peer's text in the main log is cut here: enough to tell what was sent, however much it was.
constexpr size_t kMaxLoggedText = 1024;
// Reply bytes that a peer does not read; beyond this its connection is closed.
constexpr size_t kMaxPendingOutput = 1024 * 1024;
// Connections taken from the backlog per wait, so that a stream of them cannot starve the
// connections already served.
constexpr int kMaxAcceptsPerWait = 64;

using Clock = std::chrono::steady_clock;

std::string Cut(const std::string& text) {
  if (text.size() <= kMaxLoggedText) return text;
  return text.substr(0, kMaxLoggedText) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Main-log entries that peers cause (bad requests, refused connections) are limited per minute,
// all peers together, so that a hostile peer cannot fill the disk through the log; the first
// entry after a full minute says how many were left out.
class TLogBudget {
 public:
  explicit TLogBudget(int perMinute) : FPerMinute(perMinute) {}
  bool Take(const char* source) {
    std::lock_guard lock(FMutex);
    const auto now = Clock::now();
    if (now - FWindowStart >= std::chrono::minutes(1)) {
      if (FLeftOut > 0)
        AddToLog(llWarning, source, "%d similar log entries left out in the last minute",
                 {FLeftOut});
      FWindowStart = now;
      FUsed = 0;
      FLeftOut = 0;
    }
    if (FUsed < FPerMinute) {
      ++FUsed;
      return true;
    }
    ++FLeftOut;
    return false;
  }

 private:
  std::mutex FMutex;
  const int FPerMinute;
  Clock::time_point FWindowStart{};
  int FUsed = 0;
  int FLeftOut = 0;
};

struct TConnection {
  platform::TSocket socket = platform::kNoSocket;
  std::string host;      // the peer's address, as the main log shows it
  std::string peer;      // address and port, which tells connections apart in the traffic log
  std::string received;  // this pass, at most kMaxRequest
  size_t dropped = 0;    // bytes of this pass beyond kMaxRequest
  size_t readThisPass = 0;
  bool warnedTooLong = false;
  std::string output;  // reply bytes not yet written
  // The connect or the last pass that brought a request (a JSON object): bytes that never
  // make one do not count, so a peer cannot hold a slot by trickling them.
  Clock::time_point lastRequest;
  bool closed = false;
};

// One listening period, from StartServer to StopServer, served by one thread. The thread keeps
// its run alive, so a thread that outlives StopServer (see there) still finds its state.
struct TRun {
  std::mutex mutex;  // guards stopping, inUiCall and listenSocket
  bool stopping = false;
  bool inUiCall = false;
  std::atomic<bool> stopRequested{false};
  platform::TSocket listenSocket = platform::kNoSocket;
  uint16_t port = 0;
  std::thread thread;
  // Touched by the serving thread only.
  std::vector<std::unique_ptr<TConnection>> conns;
};

// The run that the current thread serves, for the commands (they see only the request).
thread_local TRun* tlsRun = nullptr;

}  // namespace

struct TNOESorter::TState : std::enable_shared_from_this<TNOESorter::TState> {
  TNOESorterOptions FOptions;
  uint16_t FPort = 0;
  std::filesystem::path FLogPath;
  std::mutex FLogMutex;  // guards the traffic log and its budget
  std::FILE* FLogFile = nullptr;
  std::string FLogDay;
  uint64_t FLogUsed = 0;
  uint64_t FLogLeftOutLines = 0;
  uint64_t FLogLeftOutBytes = 0;
  std::optional<Clock::time_point> FLogLastNotice;
  TLogBudget FPeerWarnings{20};
  TLogBudget FConnectionEvents{120};
  TOnExternalLog FOnExternalLog;
  TCommandExec FCmdList;
  std::string FAppName;
  std::string FAppVer;
  TOnGetDevices FOnGetDevices;
  TOnGetStatus FOnGetStatus;
  TOnGetResult FOnGetResults;
  TOnClearResult FOnClearResult;

  std::mutex FRunMutex;  // guards FRun itself (start and stop)
  std::shared_ptr<TRun> FRun;

  ~TState() {
    if (FLogFile) std::fclose(FLogFile);
  }

  void OpenTrafficLog() {
    std::filesystem::path folder = FOptions.logFolder;
    if (folder.empty()) folder = platform::ProgramFilePath().parent_path() / "log";
    FLogDay = NowText("%Y-%m-%d", false);
    FLogPath = folder / ("novumTcp_" + FLogDay + ".log");
    FLogFile = platform::OpenPrivateAppend(FLogPath);
    if (!FLogFile) {
      AddToLog(llWarning, "TNOESorter.Create", "cannot open traffic log %s: %s",
               {FLogPath.string(), std::strerror(errno)});
      return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(FLogPath, ec);
    if (!ec) FLogUsed = size;
  }

  void Traffic(const std::string& who, const std::string& what) {
    if (!FLogFile) return;
    const std::string stamp = NowText("%Y-%m-%d %H:%M:%S", true);
    std::string line = stamp + " " + who + " " + what + "\n";
    std::lock_guard lock(FLogMutex);
    const std::string day = stamp.substr(0, 10);
    if (day != FLogDay) {
      FLogDay = day;
      FLogUsed = 0;
    }
    if (FLogUsed + line.size() > FOptions.trafficLogDailyLimit) {
      ++FLogLeftOutLines;
      FLogLeftOutBytes += line.size();
      const auto now = Clock::now();
      if (FLogLastNotice && now - *FLogLastNotice < std::chrono::hours(1)) return;
      FLogLastNotice = now;
      line = stamp + " server Daily limit of " + std::to_string(FOptions.trafficLogDailyLimit) +
             " bytes reached: " + std::to_string(FLogLeftOutLines) + " entries (" +
             std::to_string(FLogLeftOutBytes) + " bytes) left out, next notice in an hour\n";
      FLogLeftOutLines = 0;
      FLogLeftOutBytes = 0;
    } else {
      FLogUsed += line.size();
    }
    std::fwrite(line.data(), 1, line.size(), FLogFile);
    std::fflush(FLogFile);
  }

  void ExternalLog(const std::string& text) {
    if (!FOnExternalLog) return;
    try {
      FOnExternalLog(text);
    } catch (...) {
    }
  }

  // Runs fn on the user-interface thread and waits. False (fn not run) once the server stops:
  // a stopped server delivers nothing more to the main window.
  bool CallOnUi(const std::function<void()>& fn) {
    TRun* run = tlsRun;
    if (run) {
      std::lock_guard lock(run->mutex);
      if (run->stopping) return false;
      run->inUiCall = true;
    }
    bool ran = false;
    struct Reset {
      TRun* run;
      ~Reset() {
        if (!run) return;
        std::lock_guard lock(run->mutex);
        run->inUiCall = false;
      }
    } reset{run};
    RunOnUiThreadAndWait([&] {
      if (run) {
        std::lock_guard lock(run->mutex);
        if (run->stopping) return;
      }
      fn();
      ran = true;
    });
    return ran;
  }

  void RegisterCommands() {
    FCmdList.RegisterCommand("get", [this](const std::string& d) { return hndCmdGet(d); });
    FCmdList.RegisterCommand("getdevices",
                             [this](const std::string& d) { return hndCmdGetDevices(d); });
    FCmdList.RegisterCommand("clear", [this](const std::string& d) { return hndCmdClear(d); });
    FCmdList.RegisterCommand("disconnected",
                             [this](const std::string& d) { return hndCmdDisconnected(d); });
    FCmdList.RegisterCommand("getstatus",
                             [this](const std::string& d) { return hndCmdGetStatus(d); });
    FCmdList.RegisterCommand("getresult",
                             [this](const std::string& d) { return hndCmdGetResult(d); });
    FCmdList.RegisterCommand("status",
                             [this](const std::string& d) { return hndCmdTechnicalStatus(d); });
  }

  std::string hndCmdGet(const std::string&) {
    ordered_json j;
    j["pro"] = FAppName;
    j["ver"] = FAppVer;
    return Dump(j);
  }

  std::string hndCmdGetDevices(const std::string&) {
    if (!FOnGetDevices) return "";
    std::optional<std::map<std::string, std::string>> data;
    if (!CallOnUi([&] { FOnGetDevices(data); }) || !data) return "";
    ordered_json devices = ordered_json::array();
    for (const auto& [id, name] : *data) {
      ordered_json d;
      d["id"] = id;
      d["name"] = name;
      devices.push_back(std::move(d));
    }
    ordered_json j;
    j["devices"] = std::move(devices);
    return Dump(j);
  }

  std::string hndCmdClear(const std::string& data) {
    if (FOnClearResult) CallOnUi([&] { FOnClearResult(); });
    return hndCmdGetStatus(data);
  }

  std::string hndCmdDisconnected(const std::string&) { return ""; }

  std::string hndCmdGetStatus(const std::string& data) {
    if (!FOnGetStatus) return "";
    const std::string id = MemberText(ParseRequest(data), "id");
    uint8_t status = 0;
    std::string statusMsg;
    if (!CallOnUi([&] { FOnGetStatus(id, status, statusMsg); })) return "";
    ordered_json j;
    j["device_id"] = id;
    j["status"] = status;
    return Dump(j);
  }

  std::string hndCmdGetResult(const std::string& data) {
    if (!FOnGetResults) return "";
    const std::string id = MemberText(ParseRequest(data), "id");
    std::string jsonReports;
    uint8_t count = 0;
    if (!CallOnUi([&] { FOnGetResults(id, jsonReports, count); })) return "";
    if (count == 0) return StatusReply(id, 12);
    if (!IsAscii(jsonReports)) {
      // The wire carries ASCII only; text written by the callback is escaped here.
      ordered_json j = ordered_json::parse(jsonReports, nullptr, false);
      if (!j.is_discarded()) return Dump(j);
    }
    return jsonReports;
  }

  std::string hndCmdTechnicalStatus(const std::string& data) {
    try {
      ordered_json req = ParseRequest(data);
      if (!req.is_object()) return "";
      if (LowByte(MemberInt(req, "status")) == 20) return StatusReply(MemberText(req, "id"), 15);
    } catch (const std::exception& e) {
      AddToLog(llError, "TNOESorter.hndCmdTechnicalStatus", e.what());
    }
    return "";
  }

  std::string retrieveData(const std::string& text) {
    bool wasRequest = false;
    return Reply(text, wasRequest);
  }

  // wasRequest: whether the text was a JSON object, that is a message of this protocol.
  std::string Reply(const std::string& text, bool& wasRequest) {
    try {
      ordered_json req = ParseRequest(text);
      wasRequest = req.is_object();
      if (!wasRequest) {
        if (FPeerWarnings.Take("TNovumServer.retrieveData"))
          AddToLog(llWarning, "TNovumServer.retrieveData", "incorrect json object: %s",
                   {Cut(text)});
        return "";
      }
      const std::string cmd = MemberText(req, "cmd");
      const std::string data = Dump(req);
      std::string res;
      // An unknown command is logged by the registry; past the budget it is not even tried.
      const bool tryCmd =
          !cmd.empty() && (FCmdList.Registered(cmd) || FPeerWarnings.Take("TCommandExec.Execute"));
      if (tryCmd && FCmdList.Execute(cmd, data, res)) {
        AddToLog(llDebug, "TNovumServer.retrieveData", "exec successfully: %s", {cmd});
        return res;
      }
      if (LowByte(MemberInt(req, "status")) != 0) {
        FCmdList.Execute("status", data, res);
        return res;
      }
    } catch (const std::exception& e) {
      AddToLog(llError, "TNovumServer.retrieveData", e.what());
    }
    return "";
  }

  // ----- server -----

  bool Start() {
    std::lock_guard runLock(FRunMutex);
    if (FRun) return true;
    auto run = std::make_shared<TRun>();
    run->listenSocket = platform::ListenTcp(FOptions.bindAddress, FPort, run->port);
    Traffic("server", "Listening on " + FOptions.bindAddress + ":" + std::to_string(run->port));
    auto self = shared_from_this();
    try {
      run->thread = std::thread([self, run] { self->Serve(run); });
    } catch (...) {
      platform::CloseSocket(run->listenSocket);
      throw;
    }
    FRun = std::move(run);
    return true;
  }

  void Stop() {
    std::lock_guard runLock(FRunMutex);
    if (!FRun) return;
    std::shared_ptr<TRun> run = std::move(FRun);
    IUiDispatcher* ui = UiDispatcher();
    const bool onUiThread = ui && ui->IsUiThread();
    bool waitingForUs;
    {
      std::lock_guard lock(run->mutex);
      run->stopping = true;
      waitingForUs = onUiThread && run->inUiCall;
      // The port is free again when this returns, also when the thread cannot be waited for;
      // that thread no longer touches the listener once stopping is set.
      if (waitingForUs) {
        platform::CloseSocket(run->listenSocket);
        run->listenSocket = platform::kNoSocket;
      }
    }
    run->stopRequested = true;
    // The serving thread waits for this very thread to run its callback, which can only happen
    // after we return; it skips the callback (stopping is set), closes its connections and
    // ends by itself, holding its own references to everything it still touches.
    if (waitingForUs)
      run->thread.detach();
    else if (run->thread.joinable())
      run->thread.join();
    Traffic("server", "Stopped");
  }

  void Serve(const std::shared_ptr<TRun>& run) {
    tlsRun = run.get();
    std::vector<char> chunk(kReadChunk);
    std::vector<platform::TSocketWait> set;
    std::vector<TConnection*> waited;  // the connection of each entry of set after the first
    auto nextPass = Clock::now() + kPass;
    bool acceptPaused = false;
    while (!run->stopRequested) {
      set.clear();
      waited.clear();
      set.push_back({run->listenSocket, !acceptPaused, false});
      // A connection that has had its share of this pass is left out until the next one: a
      // closed one would otherwise wake every wait at once.
      for (auto& c : run->conns) {
        const bool read = c->readThisPass < kMaxReadPerPass;
        if (!read && c->output.empty()) continue;
        set.push_back({c->socket, read, !c->output.empty()});
        waited.push_back(c.get());
      }
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextPass - Clock::now());
      const int n =
          platform::WaitSockets(set, static_cast<int>(std::max<int64_t>(0, wait.count())));
      if (run->stopRequested) break;
      if (n < 0) {
        if (FPeerWarnings.Take("TNovumServer.poll"))
          AddToLog(llError, "TNovumServer.poll", platform::LastSocketError());
        std::this_thread::sleep_for(kPass);
      }
      for (size_t i = 0; n > 0 && i < waited.size(); ++i) {
        TConnection& c = *waited[i];
        if (set[i + 1].writable) Flush(c);
        if (set[i + 1].readable && !c.closed) Receive(c, chunk);
      }
      if (n > 0 && set[0].readable && !AcceptWaiting(*run)) acceptPaused = true;
      if (Clock::now() >= nextPass) {
        nextPass = Clock::now() + kPass;
        acceptPaused = false;
        Pass(*run);
      }
      Drop(*run, [](const TConnection& c) { return c.closed; });
    }
    Drop(*run, [](const TConnection&) { return true; });
    std::lock_guard lock(run->mutex);
    platform::CloseSocket(run->listenSocket);
    run->listenSocket = platform::kNoSocket;
    tlsRun = nullptr;
  }

  // False when the system refuses to give out more connections: the backlog keeps them
  // waiting until the next pass.
  bool AcceptWaiting(TRun& run) {
    for (int i = 0; i < kMaxAcceptsPerWait; ++i) {
      auto c = std::make_unique<TConnection>();
      const platform::TAccept r =
          platform::AcceptTcp(run.listenSocket, c->socket, c->host, c->peer);
      if (r == platform::TAccept::kNone) return true;
      if (r == platform::TAccept::kFailed) {
        if (FPeerWarnings.Take("TNovumServer.accept"))
          AddToLog(llError, "TNovumServer.accept", platform::LastSocketError());
        return false;
      }
      if (!FOptions.allowedClients.Allows(c->host)) {
        Refuse(
            *c, [&] { return "tcp client not allowed, connection refused: " + c->host; },
            "address not allowed");
        continue;
      }
      // Connections that ended in this wait give their slots back first.
      Drop(run, [](const TConnection& conn) { return conn.closed; });
      if (static_cast<int>(run.conns.size()) >= FOptions.maxConnections && !EvictIdlest(run)) {
        Refuse(
            *c,
            [&] {
              return Format("too many tcp clients (%d), connection refused: %s",
                            {FOptions.maxConnections, c->host});
            },
            "too many connections");
        continue;
      }
      if (FConnectionEvents.Take("TNovumServer.hndOnConnect"))
        AddToLog(llInfo, "TNovumServer.hndOnConnect", "new tcp client: %s", {c->host});
      Traffic(c->peer, "Connected");
      c->lastRequest = Clock::now();
      run.conns.push_back(std::move(c));
    }
    return true;
  }

  // The warning is made only when the budget lets it through.
  void Refuse(TConnection& c, const std::function<std::string()>& warning, const char* why) {
    platform::CloseSocket(c.socket);
    if (FPeerWarnings.Take("TNovumServer.hndOnConnect"))
      AddToLog(llWarning, "TNovumServer.hndOnConnect", warning());
    Traffic(c.peer, std::string("Refused: ") + why);
  }

  // Frees the slot of the connection idle longest, if it has been idle long enough.
  bool EvictIdlest(TRun& run) {
    auto idlest = std::min_element(run.conns.begin(), run.conns.end(), [](auto& a, auto& b) {
      return a->lastRequest < b->lastRequest;
    });
    if (idlest == run.conns.end() || Clock::now() - (*idlest)->lastRequest < FOptions.evictAfter)
      return false;
    if (FConnectionEvents.Take("TNovumServer.hndOnConnect"))
      AddToLog(llInfo, "TNovumServer.hndOnConnect",
               "every tcp client slot taken, closed the one idle longest: %s", {(*idlest)->host});
    (*idlest)->closed = true;
    Drop(run, [](const TConnection& c) { return c.closed; });
    return true;
  }

  void Receive(TConnection& c, std::vector<char>& chunk) {
    while (c.readThisPass < kMaxReadPerPass) {
      const std::ptrdiff_t got = platform::ReceiveSome(c.socket, chunk.data(), chunk.size());
      if (got < 0) return;
      if (got == 0) {
        c.closed = true;
        return;
      }
      const size_t n = static_cast<size_t>(got);
      c.readThisPass += n;
      const size_t keep = std::min(n, kMaxRequest - c.received.size());
      c.received.append(chunk.data(), keep);
      c.dropped += n - keep;
    }
  }

  void Flush(TConnection& c) {
    while (!c.output.empty()) {
      const std::ptrdiff_t n = platform::SendSome(c.socket, c.output.data(), c.output.size());
      if (n < 0) {
        c.closed = true;
        return;
      }
      if (n == 0) return;
      c.output.erase(0, static_cast<size_t>(n));
    }
  }

  // Every connection's pass: what arrived since the last one is one message.
  void Pass(TRun& run) {
    for (auto& conn : run.conns) {
      TConnection& c = *conn;
      if (c.closed) continue;
      if (run.stopRequested) return;
      ExternalLog("on execute: " + c.host);
      c.readThisPass = 0;
      if (c.received.empty()) continue;
      std::string received = std::move(c.received);
      c.received.clear();
      const size_t dropped = std::exchange(c.dropped, 0);
      if (dropped > 0) {
        Traffic(c.peer, "Recv: " + Printable(received.substr(0, kMaxLoggedText)) + " ... (" +
                            std::to_string(received.size() + dropped - kMaxLoggedText) +
                            " more bytes dropped)");
        // One warning per connection: a flood is one event, not one per pass.
        if (!c.warnedTooLong && FPeerWarnings.Take("TNovumServer.hndOnExecute"))
          AddToLog(llWarning, "TNovumServer.hndOnExecute",
                   "request from %s too long (%d bytes), ignored",
                   {c.host, received.size() + dropped});
        c.warnedTooLong = true;
        continue;
      }
      Traffic(c.peer, "Recv: " + Printable(received));
      const std::string text = AsciiText(received);
      ExternalLog("data: " + text);
      bool wasRequest = false;
      const std::string reply = Reply(text, wasRequest);
      if (wasRequest) c.lastRequest = Clock::now();
      if (reply.empty()) continue;
      if (c.output.size() + reply.size() > kMaxPendingOutput) {
        if (FPeerWarnings.Take("TNovumServer.hndOnExecute"))
          AddToLog(llWarning, "TNovumServer.hndOnExecute",
                   "tcp client %s does not read its replies, closed", {c.host});
        c.closed = true;
        continue;
      }
      c.output += reply;
      Traffic(c.peer, "Sent: " + Printable(reply));
      Flush(c);
    }
  }

  template <class Pred>
  void Drop(TRun& run, Pred pred) {
    auto& conns = run.conns;
    for (auto it = conns.begin(); it != conns.end();) {
      if (!pred(**it)) {
        ++it;
        continue;
      }
      TConnection& c = **it;
      platform::CloseSocket(c.socket);
      if (FConnectionEvents.Take("TNovumServer.hndOnDisconnect"))
        AddToLog(llInfo, "TNovumServer.hndOnDisconnect", "disconnected: %s", {c.host});
      Traffic(c.peer, "Disconnected");
      it = conns.erase(it);
    }
  }
};

// ---------------------------------------------------------------------------------------------

TNOESorter::TNOESorter(uint16_t port, TNOESorterOptions options)
    : FState(std::make_shared<TState>()) {
  FState->FOptions = std::move(options);
  FState->FPort = port;
  FState->RegisterCommands();
  FState->OpenTrafficLog();
}

std::unique_ptr<TNOESorter> TNOESorter::Create(uint16_t port, TNOESorterOptions options) {
  return std::make_unique<TNOESorter>(port, std::move(options));
}

TNOESorter::~TNOESorter() {
  StopServer();
}

bool TNOESorter::StartServer() {
  return FState->Start();
}

void TNOESorter::StopServer() {
  FState->Stop();
}

bool TNOESorter::Active() const {
  std::lock_guard lock(FState->FRunMutex);
  return FState->FRun != nullptr;
}

uint16_t TNOESorter::BoundPort() const {
  std::lock_guard lock(FState->FRunMutex);
  return FState->FRun ? FState->FRun->port : 0;
}

const std::filesystem::path& TNOESorter::TrafficLogFile() const {
  return FState->FLogPath;
}

void TNOESorter::SetOnExternalLog(TOnExternalLog f) {
  FState->FOnExternalLog = std::move(f);
}
void TNOESorter::SetOnGetDevices(TOnGetDevices f) {
  FState->FOnGetDevices = std::move(f);
}
void TNOESorter::SetOnGetStatus(TOnGetStatus f) {
  FState->FOnGetStatus = std::move(f);
}
void TNOESorter::SetOnGetResults(TOnGetResult f) {
  FState->FOnGetResults = std::move(f);
}
void TNOESorter::SetOnClearResult(TOnClearResult f) {
  FState->FOnClearResult = std::move(f);
}
void TNOESorter::SetAppName(const std::string& name) {
  FState->FAppName = name;
}
void TNOESorter::SetAppVer(const std::string& ver) {
  FState->FAppVer = ver;
}
const std::string& TNOESorter::AppName() const {
  return FState->FAppName;
}
const std::string& TNOESorter::AppVer() const {
  return FState->FAppVer;
}

std::string TNOESorter::retrieveData(const std::string& text) {
  return FState->retrieveData(text);
}

}  // namespace vk
