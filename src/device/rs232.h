// The serial port worker: owns one COM port and turns the counting machine's byte stream into
// complete report texts, either read on demand (ReadBuffer) or collected by a background thread
// that hands every report to the user-interface thread and, when asked to, opens a lost line
// again on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/serial.h"

namespace vk {

// An error of the serial layer; the message is the recorded error text.
class ERSException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Base of the small objects shared between threads: one multi-reader single-writer lock.
class TThreadSafeBaseObject {
 public:
  TThreadSafeBaseObject() = default;
  virtual ~TThreadSafeBaseObject() = default;
  TThreadSafeBaseObject(const TThreadSafeBaseObject&) = delete;
  TThreadSafeBaseObject& operator=(const TThreadSafeBaseObject&) = delete;

 protected:
  void LockRead() const { fSynch.lock_shared(); }
  void UnlockRead() const { fSynch.unlock_shared(); }
  void LockWrite() const { fSynch.lock(); }
  void UnlockWrite() const { fSynch.unlock(); }

 private:
  mutable std::shared_mutex fSynch;
};

// A string read and replaced whole under the lock.
class TThreadSafeString : public TThreadSafeBaseObject {
 public:
  explicit TThreadSafeString(std::string value = {}) : FValue(std::move(value)) {}
  std::string Value() const;
  void SetValue(std::string value);

 private:
  std::string FValue;
};

using TOnTaskEvent = std::function<void(const std::string& message)>;
using TOnChangeState = std::function<void(bool active)>;

// A counting report is a few kilobytes. A received text or file beyond this is not one: it is
// refused before anything parses it.
inline constexpr size_t kMaxReportTextBytes = 1024 * 1024;

// True when text holds nothing but spaces, tabs, line breaks and NULs: paper fed after a report,
// or the tail a machine sends beyond its end of transmission, is no report.
bool IsBlankText(std::string_view text);

// Where a printout that names itself with reportStart (a model's TDeviceTypeInfo::reportStart,
// letter case aside) begins in text, searching from from on (the text's start, or that of a
// line): the start of the line holding the name, or the name itself when its line begins long
// before it (noise on the same line is no part of the report). npos when it is not there, or
// reportStart is empty.
size_t FindReportStart(std::string_view text, std::string_view reportStart, size_t from = 0);

// The message of OnRsTaskError when the background loop stops reading.
inline constexpr const char* kRsTaskErrorMessage = "Błąd monitorowania portu RS232";

// The pause before reconnection try attempt (1, 2, ...): first, doubled with every further try,
// never above ceiling.
std::chrono::milliseconds ReconnectPause(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds ceiling);

class TRS232 {
 public:
  // params: "key=value" pairs separated by ";" (Port, PortIni and the five time-outs; missing
  // keys take their defaults). eot: the end-of-transmission bytes of the model. asTask: start
  // the background loop now. reportStart: what each of the model's printouts begins with (see
  // FindReportStart); after a dropped text, reading picks up again there. Empty: at the next
  // end of transmission.
  TRS232(const std::string& params, const std::string& eot, bool asTask,
         std::string reportStart = {});
  // Stops a running loop and waits for it before the port is closed.
  virtual ~TRS232();
  TRS232(const TRS232&) = delete;
  TRS232& operator=(const TRS232&) = delete;

  // Opens and sets up the port; raises ERSException on failure while RaiseException holds.
  bool Open();
  // Stops the background loop (waiting for it) and closes the port, without OnChangeState.
  void Close();
  // Manual mode: waits for one report ending with EOT and returns its raw bytes (Windows-1250).
  std::string ReadBuffer(const std::string& EOT);

  bool Active() const { return FActive.load(); }
  // true opens the port (raising on failure), false stops the loop and closes the port; both
  // then raise OnChangeState on the user-interface thread.
  void SetActive(bool value);
  bool RaiseException() const { return FRaiseException; }
  void SetRaiseException(bool value) { FRaiseException = value; }
  int ReadMaxCount() const { return FReadMaxCount; }
  void SetReadMaxCount(int value) { FReadMaxCount = value; }
  const platform::TSerialLineSettings& DCB() const { return Fdcb; }
  const platform::TSerialTimeouts& Timeouts() const { return FTimeouts; }
  const std::string& PortCaption() const { return FPortCaption; }
  // The device path opened: "\\.\COMn", or the path given as the port.
  const std::string& PortNum() const { return FPortNum; }
  const nlohmann::json& Params() const { return FParams; }
  bool RunAsTask() const { return FRunAsTask; }

  // The handlers run on the user-interface thread; set them there.
  const TOnTaskEvent& OnRsTaskError() const { return FOnTaskError; }
  void SetOnRsTaskError(TOnTaskEvent handler) { FOnTaskError = std::move(handler); }
  const TOnTaskEvent& OnTaskNewReport() const { return FOnTaskNewReport; }
  void SetOnTaskNewReport(TOnTaskEvent handler) { FOnTaskNewReport = std::move(handler); }
  const TOnChangeState& OnChangeState() const { return FOnChangeState; }
  void SetOnChangeState(TOnChangeState handler) { FOnChangeState = std::move(handler); }

  virtual bool HasErrors() const { return !FErrors.empty(); }
  // The last recorded error text, empty when none. Read it on the thread that ran the operation
  // (or after the background loop has reported its end).
  const std::string& Errors() const { return FErrors; }
  void ClearErrors() { FErrors.clear(); }
  void RaiseIfErrors() const;

  // Pause between two polls of the background loop (20 ms). The simulator and tests shorten it.
  void SetPollInterval(std::chrono::milliseconds interval) { FPollIntervalMs = interval.count(); }

  // Background reading mends a lost line itself once this is set: after the line was lost, or
  // an open failed, the loop opens the port again after a pause of first, then of doubled pauses
  // up to ceiling, until it succeeds or is stopped. Unset (the default), the loop ends at the
  // first loss. Set it on the user-interface thread right after creating the worker: the loop
  // reads it only after its first loss, which it hands over to that thread first.
  void SetReconnectPauses(std::chrono::milliseconds first, std::chrono::milliseconds ceiling);
  // No further tries: a loop waiting to reopen the port ends, a line that is up is read on but
  // not reopened once it is lost.
  void StopReconnecting();
  // "Connect" on a worker reading in the background: a loop waiting between two tries tries at
  // once; a loop that has ended starts again. Call on the user-interface thread.
  void ReconnectNow();
  // Why the background loop is not reading: the error that lost the line or failed the open;
  // empty while the line is up. Any thread may ask.
  std::string LineError() const;

  // Hand-overs still waiting in the user-interface thread's queue after their worker was
  // destroyed (they finish as soon as that thread runs its queue again).
  static int OutstandingHandOvers();

 protected:
  virtual bool DoOpen();
  virtual bool DoClose();
  virtual bool SetupPort();
  virtual bool DoSetTimeouts();

  // Records text, with the system error code and message appended when there is one.
  void SetError(const std::string& text);
  // The background loop, run by the worker thread.
  void Execute();
  // Takes the text up to and including the first EOT out of the receive buffer.
  bool ExtractMessage(std::string& message);
  // The same, with the number of bytes the message took on the line.
  bool ExtractMessage(std::string& message, size_t& bytes);
  // A receive buffer past kMaxReportTextBytes without an EOT holds no report: it is dropped,
  // and so is what follows up to the next report start (or, without one, the next EOT).
  void DropOversizedBuffer();
  // While a dropped text is being skipped: the model's report start ends the skipping there, so
  // that the report after the noise is read whole rather than dropped up to its own end.
  void ResyncAtReportStart();
  // A message holding two of the model's report starts lost an end of transmission between
  // them: logged at warning level with its size on the line and its first line.
  void LogGluedReports(const std::string& message, size_t bytes) const;

 private:
  struct THandOverCall;

  uint32_t ParamAsNumber(const char* key, uint32_t defaultValue) const;
  void RaiseChangeState(bool active);
  // The loop's parts: one open, reading until the line fails or the loop is asked to stop, the
  // line given up, the pause before the next try (false: no further try).
  bool OpenInLoop();
  void ReadUntilLost();
  void DropLostLine();
  bool WaitBeforeReconnect(int attempt);
  void SetLineError(const std::string& text);
  void RaiseTaskError();
  void StartThread();
  // Runs fn on the user-interface thread and waits, in a way that a user-interface thread
  // waiting for this worker to stop can take over (see StopThread).
  void HandOver(std::function<void()> fn);
  void StopThread();

  std::atomic<bool> FActive{false};
  std::string FErrors;
  std::unique_ptr<TThreadSafeString> FrsData;
  TOnTaskEvent FOnTaskError;
  std::string FEOT;
  std::string FReportStart;
  TOnTaskEvent FOnTaskNewReport;
  TOnChangeState FOnChangeState;
  nlohmann::json FParams;
  platform::TSerialHandle FComHandle = platform::kInvalidSerialHandle;
  uint32_t FReadBufSize = 0;
  uint32_t FWriteBufSize = 0;
  uint32_t FEvtMask = 0;
  std::string FPortNum;
  std::string FPortCaption;
  platform::TSerialLineSettings Fdcb;
  platform::TSerialTimeouts FTimeouts;
  bool FRaiseException = true;
  int FReadMaxCount = 10000;
  bool FRunAsTask = false;

  bool FDroppingToEot = false;  // worker thread only, like the two below
  size_t FDroppedBytes = 0;
  std::string FDroppedFirstLine;  // the first line of the text being dropped
  std::atomic<int64_t> FPollIntervalMs{20};
  std::atomic<bool> FTerminated{false};
  std::atomic<int64_t> FReconnectFirstMs{0};  // 0: no reconnection
  std::atomic<int64_t> FReconnectCeilingMs{0};
  mutable std::mutex FThreadMutex;  // guards the seven below
  bool FReconnectWanted = false;    // ReconnectNow during a pause
  bool FLoopGivenUp = false;        // the loop ends without further tries
  std::string FLineError;
  std::condition_variable FThreadCv;
  std::shared_ptr<THandOverCall> FPendingCall;
  bool FUiStopperWaiting = false;
  bool FWorkerDone = false;
  std::thread FThread;
};

}  // namespace vk
