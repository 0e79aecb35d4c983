// The serial port worker: owns one COM port and turns the counting machine's byte stream into
// complete report texts, either read on demand (ReadBuffer) or collected by a background thread
// that hands every report to the user-interface thread.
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
  explicit TThreadSafeString(std::string AValue = {}) : FValue(std::move(AValue)) {}
  std::string Value() const;
  void SetValue(std::string AValue);

 private:
  std::string FValue;
};

using TOnTaskEvent = std::function<void(const std::string& AMessage)>;
using TOnChangeState = std::function<void(bool active)>;

// A counting report is a few kilobytes. A received text or file beyond this is not one: it is
// refused before anything parses it.
inline constexpr size_t kMaxReportTextBytes = 1024 * 1024;

// The message of OnRsTaskError when the background loop ends.
inline constexpr const char* kRsTaskErrorMessage = "Błąd monitorowania portu RS232";

class TRS232 {
 public:
  // AParams: "key=value" pairs separated by ";" (Port, PortIni and the five time-outs; missing
  // keys take their defaults). AEOT: the end-of-transmission bytes of the model. AAsTask: start
  // the background loop now.
  TRS232(const std::string& AParams, const std::string& AEOT, bool AAsTask);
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
  void SetActive(bool AValue);
  bool RaiseException() const { return FRaiseException; }
  void SetRaiseException(bool AValue) { FRaiseException = AValue; }
  int ReadMaxCount() const { return FReadMaxCount; }
  void SetReadMaxCount(int AValue) { FReadMaxCount = AValue; }
  const platform::TSerialLineSettings& DCB() const { return Fdcb; }
  const platform::TSerialTimeouts& Timeouts() const { return FTimeouts; }
  const std::string& PortCaption() const { return FPortCaption; }
  // The device path opened: "\\.\COMn", or the path given as the port.
  const std::string& PortNum() const { return FPortNum; }
  const nlohmann::json& Params() const { return FParams; }
  bool RunAsTask() const { return FRunAsTask; }

  // The handlers run on the user-interface thread; set them there.
  const TOnTaskEvent& OnRsTaskError() const { return FOnTaskError; }
  void SetOnRsTaskError(TOnTaskEvent AHandler) { FOnTaskError = std::move(AHandler); }
  const TOnTaskEvent& OnTaskNewReport() const { return FOnTaskNewReport; }
  void SetOnTaskNewReport(TOnTaskEvent AHandler) { FOnTaskNewReport = std::move(AHandler); }
  const TOnChangeState& OnChangeState() const { return FOnChangeState; }
  void SetOnChangeState(TOnChangeState AHandler) { FOnChangeState = std::move(AHandler); }

  virtual bool HasErrors() const { return !FErrors.empty(); }
  // The last recorded error text, empty when none. Read it on the thread that ran the operation
  // (or after the background loop has reported its end).
  const std::string& Errors() const { return FErrors; }
  void ClearErrors() { FErrors.clear(); }
  void RaiseIfErrors() const;

  // Pause between two polls of the background loop (20 ms). The simulator and tests shorten it.
  void SetPollInterval(std::chrono::milliseconds AInterval) { FPollIntervalMs = AInterval.count(); }

  // Hand-overs still waiting in the user-interface thread's queue after their worker was
  // destroyed (they finish as soon as that thread runs its queue again).
  static int OutstandingHandOvers();

 protected:
  virtual bool DoOpen();
  virtual bool DoClose();
  virtual bool SetupPort();
  virtual bool DoSetTimeouts();

  // Records AText, with the system error code and message appended when there is one.
  void SetError(const std::string& AText);
  // The background loop, run by the worker thread.
  void Execute();
  // Takes the text up to and including the first EOT out of the receive buffer.
  bool ExtractMessage(std::string& AMessage);
  // A receive buffer past kMaxReportTextBytes without an EOT holds no report: it is dropped,
  // and so is what follows up to the next EOT; what comes after that EOT is kept.
  void DropOversizedBuffer();

 private:
  struct THandOverCall;

  uint32_t ParamAsNumber(const char* AKey, uint32_t ADefault) const;
  void RaiseChangeState(bool AActive);
  // Runs fn on the user-interface thread and waits, in a way that a user-interface thread
  // waiting for this worker to stop can take over (see StopThread).
  void HandOver(std::function<void()> fn);
  void StopThread();

  std::atomic<bool> FActive{false};
  std::string FErrors;
  std::unique_ptr<TThreadSafeString> FrsData;
  TOnTaskEvent FOnTaskError;
  std::string FEOT;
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

  std::string FEOTText;         // FEOT decoded like the received data
  bool FDroppingToEot = false;  // worker thread only, like the two below
  size_t FDroppedBytes = 0;
  std::atomic<int64_t> FPollIntervalMs{20};
  std::atomic<bool> FTerminated{false};
  std::mutex FThreadMutex;  // guards the four below
  std::condition_variable FThreadCv;
  std::shared_ptr<THandOverCall> FPendingCall;
  bool FUiStopperWaiting = false;
  bool FWorkerDone = false;
  std::thread FThread;
};

}  // namespace vk
