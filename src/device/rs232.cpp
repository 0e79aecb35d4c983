#include "device/rs232.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <system_error>

#include "base/format.h"
#include "base/log.h"
#include "base/ui_dispatch.h"
#include "platform/codepage.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vk {

// ---------------------------------------------------------------------------------------------

std::string TThreadSafeString::Value() const {
  LockRead();
  try {
    std::string copy = FValue;
    UnlockRead();
    return copy;
  } catch (...) {
    UnlockRead();
    throw;
  }
}

void TThreadSafeString::SetValue(std::string value) {
  LockWrite();
  FValue.swap(value);
  UnlockWrite();
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kBlankCharacters(" \t\r\n\0", 5);

// The first line of text that is not blank, for a log line about text that is dropped.
std::string FirstLineOf(const std::string& text) {
  const size_t start = std::min(text.find_first_not_of(kBlankCharacters), text.size());
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// What skipping a dropped text keeps of it: enough for a report start cut by a read, with the
// line it begins (see FindReportStart).
constexpr size_t kReportStartTail = 256;

std::atomic<int> g_outstandingHandOvers{0};

// The worker whose loop runs on this thread, if any.
thread_local const void* t_worker = nullptr;

std::string UpperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The Windows line settings decoded from "speed,data bits,parity,stop bits". A field that is not
// recognised leaves its setting 0; the rest of the record is fixed.
platform::TSerialLineSettings DecodePortIni(const std::string& value) {
  platform::TSerialLineSettings dcb;
  dcb.DCBlength = 28;
  dcb.fBinary = true;
  dcb.XonLim = 128;
  dcb.XoffLim = 128;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  dcb.EvtChar = 27;

  std::string rest = UpperAscii(value);
  if (rest.empty() || rest.back() != ',') rest += ',';
  auto nextField = [&rest] {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      rest.clear();
      return std::string();
    }
    std::string field = rest.substr(0, comma);
    rest.erase(0, comma + 1);
    return field;
  };

  static const char* const kSpeeds[] = {"110",   "300",   "600",    "1200",   "2400",
                                        "4800",  "9600",  "14400",  "19200",  "38400",
                                        "56000", "57600", "115200", "128000", "256000"};
  const std::string speed = nextField();
  for (const char* s : kSpeeds) {
    if (speed == s) dcb.BaudRate = static_cast<uint32_t>(std::stoul(speed));
  }

  const std::string dataBits = nextField();
  if (dataBits == "5" || dataBits == "6" || dataBits == "7" || dataBits == "8") {
    dcb.ByteSize = static_cast<uint8_t>(dataBits[0] - '0');
  }

  const std::string parity = nextField();
  if (parity == "N")
    dcb.Parity = platform::kNoParity;
  else if (parity == "O")
    dcb.Parity = platform::kOddParity;
  else if (parity == "E")
    dcb.Parity = platform::kEvenParity;
  else if (parity == "M")
    dcb.Parity = platform::kMarkParity;
  else if (parity == "S")
    dcb.Parity = platform::kSpaceParity;

  const std::string stopBits = nextField();
  if (stopBits == "1")
    dcb.StopBits = platform::kOneStopBit;
  else if (stopBits == "1.5")
    dcb.StopBits = platform::kOne5StopBits;
  else if (stopBits == "2")
    dcb.StopBits = platform::kTwoStopBits;
  return dcb;
}

void NameWorkerThread() {
#if defined(__linux__)
  // The name debuggers show for the worker. The system takes at most 15 characters, which here
  // end in a blank, so the name is cut to "tallomat rs233".
  std::string name = std::string("tallomat rs233 thread").substr(0, 15);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  pthread_setname_np(pthread_self(), name.c_str());
#endif
}

}  // namespace

// One call handed to the user-interface thread. Whoever claims it first runs it: normally the
// user-interface thread's queue, but a user-interface thread that is itself waiting for the
// worker to stop takes it over, since its queue cannot run meanwhile.
struct TRS232::THandOverCall {
  explicit THandOverCall(std::function<void()> f) : fn(std::move(f)) {}

  // Called by the helper thread before it queues the call; false when it is already taken.
  bool EnterHelper() {
    std::lock_guard lock(m);
    if (claimed) return false;
    helperEntered = true;
    return true;
  }

  bool Claimed() {
    std::lock_guard lock(m);
    return claimed;
  }

  void RunOnce(bool byQueue) {
    {
      std::lock_guard lock(m);
      if (claimed) return;
      claimed = true;
      claimedByQueue = byQueue;
    }
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(m);
      finished = true;
    }
    cv.notify_all();
  }

  void WaitFinished() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return finished; });
  }

  // Once finished: true when the helper thread is not left blocked in the queue.
  bool HelperFree() {
    std::lock_guard lock(m);
    return claimedByQueue || !helperEntered;
  }

  std::function<void()> fn;
  std::mutex m;
  std::condition_variable cv;
  bool claimed = false;
  bool claimedByQueue = false;
  bool helperEntered = false;
  bool finished = false;
  std::exception_ptr error;
};

// ---------------------------------------------------------------------------------------------

TRS232::TRS232(const std::string& params, const std::string& eot, bool asTask,
               std::string reportStart)
    : FrsData(std::make_unique<TThreadSafeString>()),
      FEOT(eot),
      FReportStart(std::move(reportStart)),
      FParams(nlohmann::json::object()),
      FRunAsTask(asTask) {
  FParams["Port"] = "COM1";
  FParams["PortIni"] = "9600,8,N,1";
  FParams["ReadIntervalTimeout"] = "10";
  FParams["ReadTotalTimeoutConstant"] = "2000";
  FParams["ReadTotalTimeoutMultiplier"] = "0";
  FParams["WriteTotalTimeoutMultiplier"] = "10";
  FParams["WriteTotalTimeoutConstant"] = "2000";

  std::string lines = params;
  std::replace(lines.begin(), lines.end(), ';', '\n');
  size_t start = 0;
  while (start <= lines.size()) {
    size_t end = lines.find_first_of("\r\n", start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      AddToLog(llWarning, "TRS232.Create", "setting without a value ignored: %s", {line});
      continue;
    }
    // Keys the worker does not know are kept with the rest and simply never read.
    FParams[line.substr(0, eq)] = line.substr(eq + 1);
  }

  FTimeouts.ReadIntervalTimeout = ParamAsNumber("ReadIntervalTimeout", 10);
  FTimeouts.ReadTotalTimeoutMultiplier = ParamAsNumber("ReadTotalTimeoutMultiplier", 0);
  FTimeouts.ReadTotalTimeoutConstant = ParamAsNumber("ReadTotalTimeoutConstant", 2000);
  FTimeouts.WriteTotalTimeoutMultiplier = ParamAsNumber("WriteTotalTimeoutMultiplier", 10);
  FTimeouts.WriteTotalTimeoutConstant = ParamAsNumber("WriteTotalTimeoutConstant", 2000);

  Fdcb = DecodePortIni(FParams["PortIni"].get<std::string>());

  std::string port = FParams["Port"].get<std::string>();
  if (!port.empty() && port[0] == '/') {
    // A device path of this system, used as it stands.
    FPortCaption = port;
    FPortNum = port;
  } else {
    if (port.find("COM") == std::string::npos) port = "COM" + port;
    FPortCaption = port;
    FPortNum = "\\\\.\\" + port;
  }

  FReadMaxCount = 10000;
  FRaiseException = true;

  if (asTask) StartThread();
}

TRS232::~TRS232() {
  StopThread();
  if (FComHandle != platform::kInvalidSerialHandle) {
    platform::SerialClose(FComHandle);
    FComHandle = platform::kInvalidSerialHandle;
  }
  FActive = false;
}

uint32_t TRS232::ParamAsNumber(const char* key, uint32_t defaultValue) const {
  const std::string text = FParams.at(key).get<std::string>();
  uint32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc() && end == last && !text.empty()) return value;
  AddToLog(llWarning, "TRS232.Create", "value \"%s\" of %s is not a number, %d used",
           {text, key, static_cast<long long>(defaultValue)});
  return defaultValue;
}

void TRS232::SetError(const std::string& text) {
  const uint32_t code = platform::LastSystemErrorCode();
  if (code != 0) {
    FErrors = text + ", lastErrorCode = " + std::to_string(code) +
              ", msg: " + platform::SystemErrorMessage(code);
  } else {
    FErrors = text;
  }
}

void TRS232::RaiseIfErrors() const {
  if (FRaiseException && HasErrors()) throw ERSException(FErrors);
}

bool TRS232::Open() {
  // A second open would fail on the busy device and lose the handle a running loop reads.
  if (FActive && FComHandle != platform::kInvalidSerialHandle) return true;
  // An error left over from an earlier operation must not fail this one.
  ClearErrors();
  const bool result = DoOpen();
  FActive = result;
  RaiseIfErrors();
  return result;
}

void TRS232::Close() {
  // A loop waiting to reopen a lost line runs while the worker is not active; it stops too.
  StopThread();
  if (!FActive) return;
  DoClose();
  FActive = false;
}

void TRS232::SetActive(bool value) {
  if (value) {
    FActive = Open();
  } else {
    StopThread();
    DoClose();
    FActive = false;
  }
  RaiseChangeState(FActive);
}

void TRS232::RaiseChangeState(bool active) {
  auto call = [this, active] {
    if (FOnChangeState) FOnChangeState(active);
  };
  if (t_worker == this) {
    HandOver(call);
  } else {
    RunOnUiThreadAndWait(call);
  }
}

bool TRS232::DoOpen() {
  FComHandle = platform::SerialOpen(FPortNum);
  return SetupPort();
}

bool TRS232::SetupPort() {
  using namespace platform;
  if (FComHandle == kInvalidSerialHandle) {
    SetError("InvalidComHandle");
    return false;
  }
  auto fail = [this](const char* text) {
    SetError(text);
    SerialClose(FComHandle);
    FComHandle = kInvalidSerialHandle;
    return false;
  };
  if (!SerialSetLineSettings(FComHandle, Fdcb)) return fail("SetComstate error");
  if (!DoSetTimeouts()) return fail("DoSetTiemouts error");
  if (!SerialSetQueueSizes(FComHandle, FReadBufSize, FWriteBufSize)) {
    return fail("SetupComm error");
  }
  if (!SerialGetEventMask(FComHandle, FEvtMask)) return fail("GetCommMask error");
  if (!SerialSetEventMask(FComHandle, kEvErr | kEvBreak | kEvCts | kEvTxEmpty)) {
    return fail("SetCommMask error");
  }
  return true;
}

bool TRS232::DoSetTimeouts() {
  return platform::SerialSetTimeouts(FComHandle, FTimeouts);
}

bool TRS232::DoClose() {
  if (FComHandle != platform::kInvalidSerialHandle) {
    platform::SerialClose(FComHandle);
    FComHandle = platform::kInvalidSerialHandle;
  }
  ClearErrors();
  return true;
}

std::string TRS232::ReadBuffer(const std::string& EOT) {
  ClearErrors();
  if (!FActive) SetActive(true);
  std::string result;
  if (FReadMaxCount <= 0) return result;
  if (!FActive) {
    // Opening failed without raising: the open error is the one worth keeping.
    RaiseIfErrors();
    return result;
  }

  const int64_t total = FTimeouts.ReadTotalTimeoutConstant;
  const int64_t quietStart = static_cast<int64_t>(FTimeouts.ReadIntervalTimeout) + 20;
  int64_t remaining = total;
  int64_t quiet = quietStart;
  std::string chunk(static_cast<size_t>(FReadMaxCount), '\0');
  while (remaining > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t lineErrors = 0;
    uint32_t waiting = 0;
    const bool queried = platform::SerialClearErrors(FComHandle, lineErrors, waiting);
    remaining -= 20;
    if (!queried) {
      SetError("ClearCommError");
      break;
    }
    if (waiting > 0) {
      uint32_t got = 0;
      if (!platform::SerialRead(FComHandle, chunk.data(), static_cast<uint32_t>(chunk.size()),
                                got)) {
        SetError("ReadFileError");
        break;
      }
      result.append(chunk.data(), got);
      if (result.size() > kMaxReportTextBytes) {
        // A line that never falls quiet would otherwise grow without end.
        SetError("more than " + std::to_string(kMaxReportTextBytes) +
                 " bytes without end of transmission, not a counting report");
        result.clear();
        break;
      }
      remaining = total;
      quiet = quietStart;
    } else {
      quiet -= 20;
    }
    if (result.empty() || quiet > 0) continue;
    // Quiet long enough after data: the report is over, complete or not.
    if (!EOT.empty() && !result.ends_with(EOT)) SetError("ReadCharTimeoutError, EOT not reached");
    break;
  }
  // A status query that failed in the very last poll keeps its own error: the port broke, it
  // did not merely stay silent.
  if (result.empty() && remaining <= 0 && !HasErrors()) SetError("ReadTimeoutError");
  RaiseIfErrors();
  return result;
}

bool TRS232::ExtractMessage(std::string& message) {
  size_t bytes = 0;
  return ExtractMessage(message, bytes);
}

bool TRS232::ExtractMessage(std::string& message, size_t& bytes) {
  // The buffer holds the bytes as received, so that sizes are those of the line; the code page
  // is single-byte, so a message ends on a character.
  if (FEOT.empty()) return false;
  std::string data = FrsData->Value();
  const size_t pos = data.find(FEOT);
  if (pos == std::string::npos) return false;
  bytes = pos + FEOT.size();
  message = platform::DecodeCp1250(std::string_view(data).substr(0, bytes));
  FrsData->SetValue(data.substr(bytes));
  return true;
}

void TRS232::DropOversizedBuffer() {
  std::string data = FrsData->Value();
  // Skipping keeps what an end of transmission or a report start cut in two by a read needs.
  const size_t keep =
      std::min(data.size(), std::max(FEOT.size(), FReportStart.empty() ? 1 : kReportStartTail) - 1);
  if (FDroppingToEot ? data.size() <= keep : data.size() <= kMaxReportTextBytes) return;
  if (!FDroppingToEot) {
    // The line may be long: its first bytes name it well enough.
    FDroppedFirstLine = FirstLineOf(platform::DecodeCp1250(std::string_view(data).substr(0, 256)));
    AddToLog(llWarning, "TRS232.Execute",
             "receive buffer over %d bytes without end of transmission: dropped up to the next "
             "%s, first line: %s",
             {kMaxReportTextBytes, FReportStart.empty() ? "end of transmission" : "report start",
              FDroppedFirstLine});
  }
  FDroppingToEot = true;
  FDroppedBytes += data.size() - keep;
  FrsData->SetValue(data.substr(data.size() - keep));
}

void TRS232::ResyncAtReportStart() {
  if (!FDroppingToEot || FReportStart.empty()) return;
  const std::string data = FrsData->Value();
  const size_t at = FindReportStart(data, FReportStart);
  if (at == std::string::npos) return;
  AddToLog(llWarning, "TRS232.Execute",
           "%d bytes received without end of transmission within %d bytes dropped, first line: "
           "%s; receiving reports again at a report start: %s",
           {FDroppedBytes + at, kMaxReportTextBytes, FDroppedFirstLine,
            FirstLineOf(platform::DecodeCp1250(std::string_view(data).substr(at, 256)))});
  FDroppingToEot = false;
  FDroppedBytes = 0;
  FrsData->SetValue(data.substr(at));
}

void TRS232::LogGluedReports(const std::string& message, size_t bytes) const {
  const size_t first = FindReportStart(message, FReportStart);
  if (first == std::string::npos) return;
  const size_t lineEnd = message.find('\n', first);
  if (lineEnd == std::string::npos) return;
  const size_t second = FindReportStart(message, FReportStart, lineEnd + 1);
  if (second == std::string::npos) return;
  AddToLog(llWarning, "TRS232.Execute",
           "two reports in one text, an end of transmission between them was lost: %d bytes, "
           "first line: %s; the second begins: %s",
           {bytes, FirstLineOf(message), FirstLineOf(message.substr(second, 256))});
}

void TRS232::Execute() {
  t_worker = this;
  NameWorkerThread();
  try {
    // Tries since the line was lost; 0 while it is up (or before the first open).
    int attempt = 0;
    while (!FTerminated) {
      if (attempt > 0 && !WaitBeforeReconnect(attempt)) break;
      if (OpenInLoop()) {
        if (attempt > 0) {
          AddToLog(llInfo, "TRS232.Execute", "port %s open again after %d tries",
                   {FPortCaption, attempt});
        }
        attempt = 0;
        ReadUntilLost();
        if (FTerminated) break;  // asked to stop: nothing was lost
        DropLostLine();
        RaiseTaskError();
      } else if (attempt == 0) {
        // The open at the start failed: as much a lost line as one that dies later.
        AddToLog(llError, "TRS232.Execute", FErrors);
        SetLineError(FErrors);
        RaiseTaskError();
      } else if (attempt == 1) {
        AddToLog(llError, "TRS232.Execute", "port %s cannot be opened again: %s",
                 {FPortCaption, FErrors});
      } else {
        AddToLog(llDebug, "TRS232.Execute", "port %s still cannot be opened (try %d): %s",
                 {FPortCaption, attempt, FErrors});
      }
      // Decided under the lock that ReconnectNow takes, so that its wish is never lost.
      {
        std::lock_guard lock(FThreadMutex);
        if (FTerminated) break;
        if (FReconnectFirstMs.load() <= 0 && !FReconnectWanted) {
          FLoopGivenUp = true;
          break;
        }
      }
      ++attempt;
    }
    // A loss has been reported already; a stop is reported here.
    if (FTerminated) RaiseTaskError();
  } catch (const std::exception& e) {
    AddToLog(llError, "TRS232.Execute", e.what());
  } catch (...) {
    AddToLog(llError, "TRS232.Execute", "unknown exception");
  }
  {
    std::lock_guard lock(FThreadMutex);
    FWorkerDone = true;
    if (!FTerminated) FLoopGivenUp = true;
  }
  FThreadCv.notify_all();
}

bool TRS232::OpenInLoop() {
  ClearErrors();
  if (FActive) return true;
  // Writing Active := true, with the line error gone before the state change is told.
  bool opened = false;
  try {
    opened = Open();
  } catch (const ERSException&) {
    // FErrors keeps the reason; the caller logs it as the outage calls for.
  }
  FActive = opened;
  if (!opened) return false;
  {
    std::lock_guard lock(FThreadMutex);
    FLineError.clear();
    FReconnectWanted = false;
  }
  RaiseChangeState(true);
  return true;
}

void TRS232::ReadUntilLost() {
  char buffer[4096];
  while (!FTerminated) {
    {
      std::unique_lock lock(FThreadMutex);
      if (FThreadCv.wait_for(lock, std::chrono::milliseconds(FPollIntervalMs.load()),
                             [this] { return FTerminated.load(); })) {
        return;
      }
    }
    uint32_t lineErrors = 0;
    uint32_t waiting = 0;
    if (!platform::SerialClearErrors(FComHandle, lineErrors, waiting)) {
      SetError("ClearCommError");
      return;
    }
    if (waiting == 0) continue;
    uint32_t got = 0;
    if (!platform::SerialRead(FComHandle, buffer, sizeof buffer, got)) {
      SetError("ReadFileError");
      return;
    }
    if (got == 0) continue;
    FrsData->SetValue(FrsData->Value() + std::string(buffer, got));
    std::string message;
    size_t bytes = 0;
    ResyncAtReportStart();
    while (ExtractMessage(message, bytes)) {
      if (FDroppingToEot || bytes > kMaxReportTextBytes) {
        AddToLog(llWarning, "TRS232.Execute",
                 "%d bytes received without end of transmission within %d bytes dropped, first "
                 "line: %s; receiving reports again after the end of transmission",
                 {FDroppedBytes + bytes, kMaxReportTextBytes,
                  FDroppingToEot ? FDroppedFirstLine : FirstLineOf(message)});
        FDroppingToEot = false;
        FDroppedBytes = 0;
        continue;
      }
      LogGluedReports(message, bytes);
      HandOver([this, message] {
        if (FOnTaskNewReport) FOnTaskNewReport(message);
      });
    }
    DropOversizedBuffer();
    // A report start in the read that made the buffer too long.
    ResyncAtReportStart();
  }
}

size_t FindReportStart(std::string_view text, std::string_view reportStart, size_t from) {
  // A line that begins at most this far before the name is the report's first.
  constexpr size_t kLinePrefix = 64;
  if (reportStart.empty() || from >= text.size()) return std::string_view::npos;
  const auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  };
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 reportStart.begin(), reportStart.end(), same);
  if (found == text.end()) return std::string_view::npos;
  const size_t at = static_cast<size_t>(found - text.begin());
  // The text's beginning (or from, given as one) and every line break start a line.
  const size_t lineBreak = text.substr(from, at - from).rfind('\n');
  const size_t line = lineBreak == std::string_view::npos ? from : from + lineBreak + 1;
  return at - line <= kLinePrefix ? line : at;
}

bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(kBlankCharacters) == std::string_view::npos;
}

void TRS232::DropLostLine() {
  // OnRsTaskError does not carry the cause; the log and LineError do.
  AddToLog(llError, "TRS232.Execute", FErrors);
  SetLineError(FErrors);
  platform::SerialClose(FComHandle);
  FComHandle = platform::kInvalidSerialHandle;
  FActive = false;
  // Every report whose end had arrived has been handed over; what is left is the beginning of
  // one the machine could not finish. Kept, it would be glued to the front of the next report.
  const std::string rest = platform::DecodeCp1250(FrsData->Value());
  FrsData->SetValue("");
  // An oversized text being skipped ends with its line as well.
  const bool wasDropping = FDroppingToEot;
  FDroppingToEot = false;
  FDroppedBytes = 0;
  if (wasDropping) return;
  // Line breaks after the end of the last report are no report.
  if (IsBlankText(rest)) return;
  const size_t start = rest.find_first_not_of(kBlankCharacters);
  const std::string firstLine = rest.substr(start, rest.find_first_of("\r\n", start) - start);
  const size_t characters = static_cast<size_t>(std::count_if(rest.begin(), rest.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
  AddToLog(llWarning, "TRS232.Execute",
           "incomplete report dropped with the lost line, characters: %d, first line: %s",
           {characters, firstLine});
}

bool TRS232::WaitBeforeReconnect(int attempt) {
  const auto pause = ReconnectPause(attempt, std::chrono::milliseconds(FReconnectFirstMs.load()),
                                    std::chrono::milliseconds(FReconnectCeilingMs.load()));
  AddToLog(llDebug, "TRS232.Execute", "try %d to open %s after %d ms",
           {attempt, FPortCaption, static_cast<long long>(pause.count())});
  std::unique_lock lock(FThreadMutex);
  FThreadCv.wait_for(lock, pause, [this] {
    return FTerminated.load() || FReconnectWanted || FReconnectFirstMs.load() <= 0;
  });
  const bool wanted = FReconnectWanted;
  FReconnectWanted = false;
  if (FTerminated) return false;
  if (wanted || FReconnectFirstMs.load() > 0) return true;
  FLoopGivenUp = true;
  return false;
}

void TRS232::SetLineError(const std::string& text) {
  std::lock_guard lock(FThreadMutex);
  FLineError = text;
}

std::string TRS232::LineError() const {
  std::lock_guard lock(FThreadMutex);
  return FLineError;
}

void TRS232::RaiseTaskError() {
  HandOver([this] {
    if (FOnTaskError) FOnTaskError(kRsTaskErrorMessage);
  });
}

void TRS232::SetReconnectPauses(std::chrono::milliseconds first,
                                std::chrono::milliseconds ceiling) {
  FReconnectCeilingMs = std::max(first, ceiling).count();
  FReconnectFirstMs = first.count();
  FThreadCv.notify_all();
}

void TRS232::StopReconnecting() {
  {
    std::lock_guard lock(FThreadMutex);
    FReconnectFirstMs = 0;
  }
  FThreadCv.notify_all();
}

void TRS232::ReconnectNow() {
  if (!FRunAsTask) return;
  bool givenUp = false;
  {
    std::lock_guard lock(FThreadMutex);
    if (FTerminated) return;
    givenUp = FLoopGivenUp;
    FReconnectWanted = !givenUp;
  }
  FThreadCv.notify_all();
  if (!givenUp) return;
  // The loop gave up (no reconnection, or retries were stopped) and ends without waiting for
  // anybody: the cashier asks to read again.
  if (FThread.joinable()) FThread.join();
  {
    std::lock_guard lock(FThreadMutex);
    FWorkerDone = false;
    FLoopGivenUp = false;
    FReconnectWanted = false;
  }
  StartThread();
}

void TRS232::StartThread() {
  FThread = std::thread([this] { Execute(); });
}

std::chrono::milliseconds ReconnectPause(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds ceiling) {
  if (first.count() <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds pause = first;
  for (int i = 1; i < attempt && pause < ceiling; ++i) pause *= 2;
  return std::min(pause, std::max(first, ceiling));
}

void TRS232::HandOver(std::function<void()> fn) {
  auto logFailure = [](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      AddToLog(llError, "TRS232.Execute", e.what());
    } catch (...) {
      AddToLog(llError, "TRS232.Execute", "unknown exception in an event handler");
    }
  };

  IUiDispatcher* dispatcher = UiDispatcher();
  if (!dispatcher || dispatcher->IsUiThread()) {
    try {
      fn();
    } catch (...) {
      logFailure(std::current_exception());
    }
    return;
  }

  // The worker waits on the call itself, not inside the dispatcher, so that a user-interface
  // thread that waits for this worker to stop can run the call in its place; a helper thread
  // does the queueing.
  auto call = std::make_shared<THandOverCall>(std::move(fn));
  bool stopperWaits = false;
  {
    std::lock_guard lock(FThreadMutex);
    FPendingCall = call;
    stopperWaits = FUiStopperWaiting;
  }
  FThreadCv.notify_all();

  // A user-interface thread already waiting in StopThread takes the call without a helper.
  std::thread helper;
  if (!stopperWaits) {
    ++g_outstandingHandOvers;
    try {
      helper = std::thread([call] {
        if (call->EnterHelper()) {
          try {
            RunOnUiThreadAndWait([call] { call->RunOnce(true); });
          } catch (...) {
          }
        }
        --g_outstandingHandOvers;
      });
    } catch (const std::system_error&) {
      --g_outstandingHandOvers;
      // No thread to spare: queue it from here and hope nobody waits for this worker meanwhile.
      RunOnUiThreadAndWait([call] { call->RunOnce(true); });
    }
  }
  call->WaitFinished();
  {
    std::lock_guard lock(FThreadMutex);
    FPendingCall.reset();
  }
  FThreadCv.notify_all();
  if (helper.joinable()) {
    if (call->HelperFree()) {
      helper.join();
    } else {
      // Its queued call is a no-op now; it ends when the user-interface thread gets to it.
      helper.detach();
    }
  }
  if (call->error) logFailure(call->error);
}

void TRS232::StopThread() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(FThreadMutex);
    FTerminated = true;
  }
  FThreadCv.notify_all();
  if (t_worker == this) return;  // asked from a handler that runs on the worker itself

  IUiDispatcher* dispatcher = UiDispatcher();
  if (dispatcher && dispatcher->IsUiThread()) {
    // The worker may be waiting for this very thread: run its hand-overs here until it ends.
    std::unique_lock lock(FThreadMutex);
    FUiStopperWaiting = true;
    while (!FWorkerDone) {
      if (FPendingCall && !FPendingCall->Claimed()) {
        std::shared_ptr<THandOverCall> call = FPendingCall;
        lock.unlock();
        call->RunOnce(false);
        lock.lock();
        continue;
      }
      FThreadCv.wait(lock);
    }
    FUiStopperWaiting = false;
  }
  FThread.join();
}

int TRS232::OutstandingHandOvers() {
  return g_outstandingHandOvers.load();
}

}  // namespace vk
