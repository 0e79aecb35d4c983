// The thread that owns the report road's database connection: storing received reports runs
// there, one task at a time, so that a database that does not answer (a stalled server, a lock
// another program holds, a dead network) holds this thread only, never the window, the line or
// the NOE answers. Callers hand it work with RunThenCallback (base/async_task.h) and wait for it
// at most kStorageAnswerWait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/async_task.h"
#include "storage/report_store.h"
#include "storage/sql.h"

namespace vk {

// How long the user-interface thread waits for the worker's answer before the database counts
// as away: the report then stays in the spool, and its answer is taken when it comes.
inline constexpr std::chrono::milliseconds kStorageAnswerWait{300};

class TStorageWorker {
 public:
  TStorageWorker();
  // Closes the connection on the worker, after the task running now has ended. A task that has
  // not ended within kWorkerEndWait (a server that stopped without closing its connections) is
  // left behind with the connection, so that the program can still end.
  ~TStorageWorker();
  TStorageWorker(const TStorageWorker&) = delete;
  TStorageWorker& operator=(const TStorageWorker&) = delete;

  // Opens the connection with open on the worker's thread and waits for it (the start waits for
  // its database anyway); raises what open raised. The store is made on it.
  void Open(const std::function<void(TSqlConnection&)>& open);

  TTaskThread& Thread() { return *FThread; }
  // Runs fn on the worker and waits for it, however long it takes; raises what fn raised. For
  // the start and for tests, never for what the line or a peer causes.
  void RunAndWait(const std::function<void()>& fn);
  // Only on Thread(), once Open has returned: the connection, its query and the report store.
  TSqlConnection& Connection() { return FState->connection; }
  TSqlQuery& Query() { return *FState->query; }
  TReportStore& Store() { return *FState->store; }

 private:
  struct TState {
    TSqlConnection connection;
    std::unique_ptr<TSqlQuery> query;
    std::unique_ptr<TReportStore> store;
  };
  std::unique_ptr<TState> FState = std::make_unique<TState>();
  std::unique_ptr<TTaskThread> FThread;
};

// How long the end of the program waits for the worker's last task.
inline constexpr std::chrono::milliseconds kWorkerEndWait{3000};

// The session limits of the worker's PostgreSQL connection: a report's statements are small,
// so one that runs longer, or waits longer for a lock, meets a server in trouble.
inline constexpr int kWorkerStatementTimeoutMs = 10000;
inline constexpr int kWorkerLockTimeoutMs = 3000;

}  // namespace vk
