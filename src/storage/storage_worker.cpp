/*
 * Puts database work on one thread: a task posted to FThread reaches the connection, query and
 * store in FState while the caller waits on a future. Open fills that state on the worker. The
 * destructor empties it there too, then lets the thread go.
 */
#include "storage/storage_worker.h"

#include <future>

#include "base/log.h"

namespace vk {

TStorageWorker::TStorageWorker()
    : FThread(std::make_unique<TTaskThread>("TStorageWorker", kWorkerEndWait)) {}

TStorageWorker::~TStorageWorker() {
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  // The state pointer and the promise are copied in, because this task may still run after the
  // destructor has stopped waiting and its locals are gone.
  FThread->Post([state = FState.get(), closed] {
    state->store.reset();
    state->query.reset();
    if (state->connection.IsOpen()) state->connection.Close();
    closed->set_value();
  });
  if (done.wait_for(kWorkerEndWait) != std::future_status::ready) {
    AddToLog(llWarning, "TStorageWorker", "the database has not answered, its connection is left");
    // The call that has not returned still uses the connection.
    (void)FState.release();
  }
  FThread.reset();
}

void TStorageWorker::RunAndWait(const std::function<void()>& fn) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  FThread->Post([&] {
    try {
      fn();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

void TStorageWorker::Open(const std::function<void(TSqlConnection&)>& open) {
  RunAndWait([&] {
    TState& state = *FState;
    try {
      open(state.connection);
      state.query = std::make_unique<TSqlQuery>(state.connection);
      state.store = std::make_unique<TReportStore>(*state.query);
    } catch (...) {
      if (state.connection.IsOpen()) state.connection.Close();
      throw;
    }
  });
}

}  // namespace vk
