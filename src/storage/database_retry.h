// A database that could not be used at the start (a server away, a file locked or read-only),
// looked for again off the user-interface thread until it can take reports: each attempt makes
// and checks a connection of its own on a thread of its own, and the first one that is ready is
// handed to the user-interface thread, which takes it over (TSqlConnection::TakeOver). The
// window never waits for a connect, a lock or a time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "storage/sql.h"

namespace vk {

// One attempt to make a connection ready, on a thread of its own, waited for at most limit
// (nothing: for as long as it takes).
struct TReadyAttempt {
  std::unique_ptr<TSqlConnection> connection;  // ready; nothing when the attempt failed
  std::exception_ptr error;                    // what it raised
  bool timedOut = false;  // still under way at the limit: it ends on its own, its connection unused
};
TReadyAttempt AttemptReady(const std::function<void(TSqlConnection&)>& connect,
                           std::optional<std::chrono::milliseconds> limit);

class TDatabaseRetry {
 public:
  // Makes connection ready to take reports (opened, its structure in place, writable), or
  // raises with the reason it is not. Runs on the retry's thread: it may block as long as the
  // connection's time-outs allow, and must touch nothing the user-interface thread uses.
  using TConnect = std::function<void(TSqlConnection& connection)>;
  // Called on the user-interface thread with the ready connection.
  using TOnReady = std::function<void(std::unique_ptr<TSqlConnection> connection)>;

  struct TOptions {
    // The pause before the first attempt; it doubles after every failed one up to maxPause.
    std::chrono::milliseconds firstPause{2000};
    std::chrono::milliseconds maxPause{15000};
  };

  TDatabaseRetry(TConnect connect, TOnReady onReady, TOptions options);
  // Stops looking; an attempt under way is not waited for (it ends on its own, and its
  // connection is closed unused).
  ~TDatabaseRetry();
  TDatabaseRetry(const TDatabaseRetry&) = delete;
  TDatabaseRetry& operator=(const TDatabaseRetry&) = delete;

  // How many attempts have failed so far, and the reason of the last one (any thread).
  int Failures() const;
  std::string LastFailure() const;

 private:
  // What the retry's thread, the attempts' threads and the destructor share: an attempt may
  // outlive this object.
  struct TState {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    int failures = 0;
    std::string lastFailure;
  };
  struct TAttempt;

  void Loop();
  // One attempt on a thread of its own; the connection when it is ready, nothing when it is not
  // or when this object is being destroyed meanwhile.
  std::unique_ptr<TSqlConnection> Attempt();

  TConnect FConnect;
  TOnReady FOnReady;
  TOptions FOptions;
  std::shared_ptr<TState> FState;
  // Posted calls that arrive after this object has gone find it expired.
  std::shared_ptr<TDatabaseRetry*> FAlive;
  std::thread FThread;
};

}  // namespace vk
