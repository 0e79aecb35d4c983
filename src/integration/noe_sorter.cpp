#include "integration/noe_sorter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/ui_dispatch.h"
#include "platform/program.h"

namespace vk {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A request is a small JSON object (well under a hundred bytes). Whatever one pass receives
// beyond this is not a request of this protocol; it is read and thrown away so that a peer
// cannot make a connection hold more memory than this, however much it sends.
constexpr size_t kMaxRequest = 64 * 1024;
// One pass reads at most this much, so that a peer sending without pause cannot keep its
// connection thread from ever finishing a pass (and from seeing a stop).
constexpr size_t kMaxReadPerPass = 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
// Deeper requests are refused before anything walks them recursively (writing them back as text).
constexpr int kMaxJsonDepth = 64;
constexpr int kPassMs = 100;

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// ---------------------------------------------------------------------------------------------
// The socket layer: everything that touches the operating system's sockets is in this section.

struct TStopSignal {
  int readFd = -1;
  int writeFd = -1;
  TStopSignal() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(Errno("pipe"));
    readFd = fds[0];
    writeFd = fds[1];
  }
  ~TStopSignal() {
    ::close(readFd);
    ::close(writeFd);
  }
  TStopSignal(const TStopSignal&) = delete;
  TStopSignal& operator=(const TStopSignal&) = delete;
  // Stays raised: the byte is never read, so every later wait sees it.
  void Raise() {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(writeFd, &b, 1);
  }
};

// Waits up to ms for the stop signal (and for fd to become ready for events when fd >= 0).
// Returns true when stopped.
bool WaitFor(const TStopSignal& stop, int fd, short events, int ms, bool* ready = nullptr) {
  pollfd p[2] = {{stop.readFd, POLLIN, 0}, {fd, events, 0}};
  int n = ::poll(p, fd >= 0 ? 2 : 1, ms);
  if (ready) *ready = n > 0 && fd >= 0 && p[1].revents != 0;
  return n > 0 && (p[0].revents & POLLIN);
}

int OpenListener(const std::string& address, uint16_t port, uint16_t& boundPort) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    throw std::runtime_error("invalid listening address: " + address);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(Errno("socket"));
  // Lets a restarted program listen again at once while old connections linger in TIME_WAIT;
  // a port held by a live listener still fails to bind.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const std::string where = address + ":" + std::to_string(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    std::string msg = Errno("cannot listen on " + where);
    ::close(fd);
    throw std::runtime_error(msg);
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  boundPort = ntohs(sa.sin_port);
  return fd;
}

// Accepts one connection; -1 when none was waiting or accepting failed.
int AcceptClient(int listenFd, std::string& host, std::string& peer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int fd =
      ::accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char ip[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
  host = ip;
  peer = host + ":" + std::to_string(ntohs(sa.sin_port));
  return fd;
}

enum class TRecv { kData, kNone, kClosed };

TRecv ReceiveSome(int fd, char* buf, size_t size, size_t& got) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return TRecv::kData;
    }
    if (n == 0) return TRecv::kClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TRecv::kNone;
    return TRecv::kClosed;
  }
}

// False when the peer is gone or the server stops before everything was written.
bool SendAll(int fd, const std::string& data, const TStopSignal& stop) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(stop, fd, POLLOUT, -1)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

std::string NowText(const char* fmt, bool withMillis) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  std::string s(buf, n);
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

struct TConnection;

// One listening period, from StartServer to StopServer. Connections keep their run alive, so a
// connection that outlives StopServer (see there) still finds its stop signal and lock.
struct TRun {
  TStopSignal stop;
  std::mutex mutex;  // guards stopping, conns, and each connection's fd and inUiCall
  bool stopping = false;
  int listenFd = -1;
  uint16_t port = 0;
  std::thread acceptThread;
  std::vector<std::shared_ptr<TConnection>> conns;
};

struct TConnection {
  std::shared_ptr<TRun> run;
  int fd = -1;
  std::string host;  // the peer's address, as the main log shows it
  std::string peer;  // address and port, which tells connections apart in the traffic log
  bool inUiCall = false;
  std::atomic<bool> done{false};
  std::thread thread;
};

// The connection that the current thread serves, for the commands (they see only the request).
thread_local TConnection* tlsConnection = nullptr;

}  // namespace

struct TNOESorter::TState : std::enable_shared_from_this<TNOESorter::TState> {
  TNOESorterOptions FOptions;
  uint16_t FPort = 0;
  std::filesystem::path FLogPath;
  std::mutex FLogMutex;
  int FLogFd = -1;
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
    if (FLogFd >= 0) ::close(FLogFd);
  }

  void OpenTrafficLog() {
    std::filesystem::path folder = FOptions.logFolder;
    if (folder.empty()) folder = platform::ProgramFilePath().parent_path() / "log";
    FLogPath = folder / ("novumTcp_" + NowText("%Y-%m-%d", false) + ".log");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    FLogFd = ::open(FLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (FLogFd < 0)
      AddToLog(llWarning, "TNOESorter.Create", "cannot open traffic log %s: %s",
               {FLogPath.string(), std::strerror(errno)});
  }

  void Traffic(const std::string& who, const std::string& what) {
    if (FLogFd < 0) return;
    std::string line = NowText("%Y-%m-%d %H:%M:%S", true) + " " + who + " " + what + "\n";
    std::lock_guard lock(FLogMutex);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(FLogFd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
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
    TConnection* c = tlsConnection;
    std::shared_ptr<TRun> run = c ? c->run : nullptr;
    if (run) {
      std::lock_guard lock(run->mutex);
      if (run->stopping) return false;
      c->inUiCall = true;
    }
    bool ran = false;
    struct Reset {
      TConnection* c;
      ~Reset() {
        if (!c) return;
        std::lock_guard lock(c->run->mutex);
        c->inUiCall = false;
      }
    } reset{c};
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
    try {
      ordered_json req = ParseRequest(text);
      if (!req.is_object()) {
        AddToLog(llWarning, "TNovumServer.retrieveData", "incorrect json object: %s", {text});
        return "";
      }
      const std::string cmd = MemberText(req, "cmd");
      const std::string data = Dump(req);
      std::string res;
      if (!cmd.empty() && FCmdList.Execute(cmd, data, res)) {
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
    run->listenFd = OpenListener(FOptions.bindAddress, FPort, run->port);
    Traffic("server", "Listening on " + FOptions.bindAddress + ":" + std::to_string(run->port));
    auto self = shared_from_this();
    try {
      run->acceptThread = std::thread([self, run] { self->AcceptLoop(run); });
    } catch (...) {
      ::close(run->listenFd);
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
    {
      std::lock_guard lock(run->mutex);
      run->stopping = true;
    }
    run->stop.Raise();
    if (run->acceptThread.joinable()) run->acceptThread.join();
    ::close(run->listenFd);
    std::vector<std::shared_ptr<TConnection>> conns;
    {
      std::lock_guard lock(run->mutex);
      conns.swap(run->conns);
      // Tells the peers at once, also those whose thread cannot be waited for below.
      for (auto& c : conns)
        if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : conns) {
      bool waitingForUs;
      {
        std::lock_guard lock(run->mutex);
        waitingForUs = onUiThread && c->inUiCall;
      }
      // That thread waits for this very thread to run its callback, which can only happen after
      // we return; it skips the callback (stopping is set) and ends by itself, holding its own
      // references to everything it still touches.
      if (waitingForUs)
        c->thread.detach();
      else if (c->thread.joinable())
        c->thread.join();
    }
    Traffic("server", "Stopped");
  }

  void AcceptLoop(const std::shared_ptr<TRun>& run) {
    for (;;) {
      bool ready = false;
      if (WaitFor(run->stop, run->listenFd, POLLIN, 1000, &ready)) return;
      ReapFinished(*run);
      if (!ready) continue;
      std::string host, peer;
      int fd = AcceptClient(run->listenFd, host, peer);
      if (fd < 0) {
        // Out of descriptors and the like: the backlog keeps the client waiting; retry soon.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
          AddToLog(llError, "TNovumServer.accept", std::strerror(errno));
          if (WaitFor(run->stop, -1, 0, kPassMs)) return;
        }
        continue;
      }
      auto c = std::make_shared<TConnection>();
      c->run = run;
      c->fd = fd;
      c->host = host;
      c->peer = peer;
      std::lock_guard lock(run->mutex);
      if (run->stopping) {
        ::close(fd);
        return;
      }
      try {
        auto self = shared_from_this();
        c->thread = std::thread([self, c] { self->Serve(c); });
        run->conns.push_back(std::move(c));
      } catch (const std::exception& e) {
        AddToLog(llError, "TNovumServer.accept", e.what());
        ::close(fd);
      }
    }
  }

  void ReapFinished(TRun& run) {
    std::vector<std::shared_ptr<TConnection>> finished;
    {
      std::lock_guard lock(run.mutex);
      for (auto it = run.conns.begin(); it != run.conns.end();) {
        if ((*it)->done) {
          finished.push_back(std::move(*it));
          it = run.conns.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& c : finished) c->thread.join();
  }

  void Serve(const std::shared_ptr<TConnection>& c) {
    tlsConnection = c.get();
    TRun& run = *c->run;
    AddToLog(llInfo, "TNovumServer.hndOnConnect", "new tcp client: %s", {c->host});
    Traffic(c->peer, "Connected");
    std::unique_ptr<char[]> chunk(new char[kReadChunk]);
    std::string received;
    bool closed = false;
    while (!closed) {
      if (WaitFor(run.stop, -1, 0, kPassMs)) break;
      ExternalLog("on execute: " + c->host);
      received.clear();
      size_t readThisPass = 0;
      size_t dropped = 0;
      while (readThisPass < kMaxReadPerPass) {
        size_t got = 0;
        TRecv r = ReceiveSome(c->fd, chunk.get(), kReadChunk, got);
        if (r == TRecv::kClosed) closed = true;
        if (r != TRecv::kData) break;
        readThisPass += got;
        size_t keep = std::min(got, kMaxRequest - received.size());
        received.append(chunk.get(), keep);
        dropped += got - keep;
      }
      if (received.empty()) continue;
      if (dropped > 0) {
        Traffic(c->peer, "Recv: " + Printable(received) + " ... (" + std::to_string(dropped) +
                             " more bytes dropped)");
        AddToLog(llWarning, "TNovumServer.hndOnExecute",
                 "request from %s too long (%d bytes), ignored",
                 {c->host, received.size() + dropped});
        continue;
      }
      Traffic(c->peer, "Recv: " + Printable(received));
      const std::string text = AsciiText(received);
      ExternalLog("data: " + text);
      const std::string reply = retrieveData(text);
      if (reply.empty()) continue;
      if (SendAll(c->fd, reply, run.stop))
        Traffic(c->peer, "Sent: " + Printable(reply));
      else
        closed = true;
    }
    AddToLog(llInfo, "TNovumServer.hndOnDisconnect", "disconnected: %s", {c->host});
    Traffic(c->peer, "Disconnected");
    {
      std::lock_guard lock(run.mutex);
      ::close(c->fd);
      c->fd = -1;
    }
    tlsConnection = nullptr;
    c->done = true;
  }
};

// ---------------------------------------------------------------------------------------------

TNOESorter::TNOESorter(uint16_t APort, TNOESorterOptions options)
    : FState(std::make_shared<TState>()) {
  FState->FOptions = std::move(options);
  FState->FPort = APort;
  FState->RegisterCommands();
  FState->OpenTrafficLog();
}

std::unique_ptr<TNOESorter> TNOESorter::Create(uint16_t APort, TNOESorterOptions options) {
  return std::make_unique<TNOESorter>(APort, std::move(options));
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
