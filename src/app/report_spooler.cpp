#include "app/report_spooler.h"

#include <algorithm>
#include <exception>
#include <future>

#include "base/log.h"
#include "base/ui_dispatch.h"
#include "model/amount.h"
#include "model/calculating.h"
#include "storage/report_store.h"
#include "storage/sql.h"

namespace vk {

namespace {

constexpr const char* kSource = "TReportSpooler.StorePending";

// Dates the rows of one store with the moment the report was received (or confirmed): a report
// that waited in the outbox overnight belongs to the day it was counted, not to the day the
// database came back.
class TStoredAt {
 public:
  TStoredAt(TReportStore& store, const std::string& received)
      : FStore(store), FBefore(store.Clock()) {
    if (!received.empty()) FStore.SetClock([received] { return received; });
  }
  ~TStoredAt() { FStore.SetClock(FBefore); }

 private:
  TReportStore& FStore;
  std::function<std::string()> FBefore;
};

// Restores the connection's usual busy time-out when the attempt ends.
class TShortBusyTimeout {
 public:
  TShortBusyTimeout(TSqlConnection& connection, int ms) : FConnection(connection) {
    FConnection.SetBusyTimeout(ms);
  }
  ~TShortBusyTimeout() { FConnection.SetBusyTimeout(kDefaultBusyTimeoutMs); }

 private:
  TSqlConnection& FConnection;
};

}  // namespace

TReportSpooler::TReportSpooler(std::unique_ptr<IReportSpool> spool, TReportStore& store,
                               TSqlConnection& connection, TSpoolerOptions options)
    : FSpool(std::move(spool)), FStore(store), FConnection(connection), FOptions(options) {
  if (!FOptions.probe) FOptions.probe = connection.AnswersProbe();
  FCount = FSpool->Count();
  FSetAsideCount = FSpool->CountSetAside();
  FTimer = std::thread([this] { TimerLoop(); });
}

TReportSpooler::~TReportSpooler() {
  {
    std::lock_guard lock(FTimerMutex);
    FTimerStop = true;
  }
  FTimerCv.notify_all();
  FTimer.join();
  FLife.End();
}

void TReportSpooler::SetOnCountChanged(TOnCountChanged fn) {
  FOnCountChanged = std::move(fn);
  if (FOnCountChanged) FOnCountChanged(FCount);
}

void TReportSpooler::SetOnSetAsideChanged(TOnCountChanged fn) {
  FOnSetAsideChanged = std::move(fn);
  FSetAsideCount = FSpool->CountSetAside();
  if (FOnSetAsideChanged) FOnSetAsideChanged(FSetAsideCount);
}

void TReportSpooler::NotifySetAside() {
  const size_t count = FSpool->CountSetAside();
  if (count == FSetAsideCount) return;
  FSetAsideCount = count;
  if (FOnSetAsideChanged) FOnSetAsideChanged(count);
}

bool TReportSpooler::RemoveSetAside(const std::string& key) {
  const bool removed = FSpool->RemoveSetAside(key);
  NotifySetAside();
  return removed;
}

void TReportSpooler::NotifyCount() {
  // Every change of the waiting entries may have set one aside (refused while being stored).
  NotifySetAside();
  // A report on its normal way through (just kept, or waiting behind the editor) is not
  // "unsaved": only once the database has refused a store do the waiting reports count.
  const size_t count = FLastFailure.empty() ? 0 : FSpool->Count();
  if (count == FCount) return;
  FCount = count;
  if (FOnCountChanged) FOnCountChanged(count);
}

TSpoolEntry TReportSpooler::Keep(TSpoolEntry entry) {
  TSpoolEntry kept = FSpool->Add(std::move(entry));
  NotifyCount();
  return kept;
}

bool TReportSpooler::Update(const TSpoolEntry& entry) {
  try {
    FSpool->Update(entry);
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, "TReportSpooler.Update", e.what());
    return false;
  }
}

void TReportSpooler::Discard(const std::string& key) {
  FHeld.erase(key);
  FSpool->MarkDone(key);
  NotifyCount();
}

void TReportSpooler::SetAside(const std::string& key, const std::string& reason) {
  FHeld.erase(key);
  FSpool->MarkRejected(key, reason);
  NotifyCount();
}

void TReportSpooler::Hold(const std::string& key) {
  FHeld.insert(key);
}

void TReportSpooler::Release(const std::string& key) {
  FHeld.erase(key);
  // What waited behind the editor goes now, not only at the next retry.
  if (FSpool->Count() > 0) StorePending();
}

struct TReportSpooler::TStoreOutcome {
  enum class TKind { Stored, StoredBefore, RefusedForContent, DatabaseRefused };
  TSpoolEntry entry;  // as it was handed to the store
  TKind kind = TKind::Stored;
  std::string reason;
  bool connectionLost = false;
  std::shared_ptr<TCalculating> report;  // as stored, with its id
};

TReportSpooler::TStoreOutcomes TReportSpooler::StoreBatch(TReportStore& store,
                                                          TSqlConnection& connection, int busyMs,
                                                          const std::vector<TSpoolEntry>& batch,
                                                          const std::string& letThrough) {
  using TOutcome = TStoreOutcome;
  TStoreOutcomes outcomes;
  for (const TSpoolEntry& entry : batch) {
    TOutcome& outcome = outcomes.emplace_back();
    outcome.entry = entry;
    try {
      // Never an empty 0.00 report in place of a text that was no report.
      if (!IsReportDocument(entry.document))
        throw std::runtime_error("the document of the entry is not a report");
      std::shared_ptr<TCalculating> report = ReportFromJson(entry.document);
      const std::vector<std::string>* changes = entry.changes.empty() ? nullptr : &entry.changes;
      try {
        TShortBusyTimeout busy(connection, busyMs);
        TStoredAt at(store, entry.received);
        const bool now =
            store.StoreSpooledReport(report.get(), changes, entry.userId, entry.key, kSource);
        outcome.kind = now ? TOutcome::TKind::Stored : TOutcome::TKind::StoredBefore;
        outcome.report = std::move(report);
      } catch (const ESqlError& e) {
        outcome.kind = TOutcome::TKind::DatabaseRefused;
        outcome.reason = e.what();
        outcome.connectionLost = e.ConnectionLost();
        break;
      }
    } catch (const std::exception& e) {
      // The report itself cannot be stored (a malformed document, an amount that cannot be
      // computed): trying again would only hold up the reports behind it.
      outcome.kind = TOutcome::TKind::RefusedForContent;
      outcome.reason = e.what();
      if (entry.key == letThrough) break;
    }
  }
  return outcomes;
}

void TReportSpooler::PauseStoring(const std::string& reason) {
  FPaused = true;
  FConnectionLost = true;
  if (reason != FLastFailure)
    AddToLog(llWarning, kSource, "reports are kept in the spool until the database is ready: %s",
             {reason});
  FLastFailure = reason;
  CancelRetry();
  NotifyCount();
}

void TReportSpooler::ResumeStoring() {
  if (!FPaused) return;
  FPaused = false;
  FAnswered = true;
  StorePending();
}

void TReportSpooler::ConnectionAnswered() {
  if (!FConnectionLost || FStoring || FPaused) return;
  FAnswered = true;
  // Posted: the caller is in the middle of its own statement (reading the report list), which
  // the stores and the list refresh they cause must not run inside.
  PostIfAlive(FLife.Watch(), [this] {
    if (FConnectionLost) StorePending();
  });
}

std::optional<TSpoolEntry> TReportSpooler::Entry(const std::string& key) {
  for (TSpoolEntry& e : FSpool->List())
    if (e.key == key) return std::move(e);
  return std::nullopt;
}

std::vector<TSpoolEntry> TReportSpooler::Waiting() {
  std::vector<TSpoolEntry> out;
  for (TSpoolEntry& e : FSpool->List()) {
    const bool waits = e.confirmed ? !FLastFailure.empty() : !FHeld.contains(e.key);
    if (waits) out.push_back(std::move(e));
  }
  return out;
}

std::vector<TSpoolEntry> TReportSpooler::Unconfirmed() {
  std::vector<TSpoolEntry> out;
  for (TSpoolEntry& e : FSpool->List())
    if (!e.confirmed && !FHeld.contains(e.key)) out.push_back(std::move(e));
  return out;
}

std::vector<TSpoolEntry> TReportSpooler::Batch() {
  std::vector<TSpoolEntry> batch;
  for (TSpoolEntry& entry : FSpool->List()) {
    if (FHeld.contains(entry.key)) break;
    // Not confirmed by a person yet, or not parsed yet (a start parses it first).
    if (!entry.confirmed || (entry.document.empty() && !entry.rawText.empty())) continue;
    batch.push_back(std::move(entry));
  }
  return batch;
}

std::string TReportSpooler::StorePending() {
  // A call from inside a store (an integration's event loop, a message box) waits its turn.
  if (FStoring) return FLastFailure.empty() ? "storing in progress" : FLastFailure;
  if (FPaused) return FLastFailure;
  // The worker is still at the last batch; its answer stores (and tries again) on its own.
  if (FInFlight) return FLastFailure;
  // While the server is away, an attempt from here could hold this thread for the connection's
  // time-out: the retry timer's probe lets the next one through once the server answers.
  if (ServerAway()) return FLastFailure;
  std::vector<TSpoolEntry> batch;
  try {
    batch = Batch();
  } catch (const std::exception& e) {
    TStoreOutcomes failed(1);
    failed[0].kind = TStoreOutcome::TKind::DatabaseRefused;
    failed[0].reason = e.what();
    return Finish(failed);
  }
  auto job = [&store = FStore, &connection = FConnection, busyMs = FOptions.busyTimeoutMs,
              batch = std::move(batch), letThrough = FLetThrough] {
    return StoreBatch(store, connection, busyMs, batch, letThrough);
  };
  if (!FOptions.worker) return Finish(job());
  TAsyncAnswer<TStoreOutcomes> answer =
      RunThenCallback<TStoreOutcomes>(*FOptions.worker, std::move(job), FLife.Watch(),
                                      [this](TStoreOutcomes outcomes) { LateAnswer(outcomes); });
  // Without a dispatcher nobody could take a late answer: the caller is the only thread there is.
  const bool bounded = UiDispatcher() != nullptr;
  while (!answer.WaitFor(FOptions.answerWait)) {
    if (!bounded) continue;
    // The database counts as away: what was handed over stays in the spool, kept as in the
    // outbox, until the worker's answer comes.
    FInFlight = true;
    if (FLastFailure != kDatabaseNoAnswer)
      AddToLog(llError, kSource, "reports waiting in the spool: %d, database: %s",
               {FSpool->Count(), std::string(kDatabaseNoAnswer)});
    FLastFailure = kDatabaseNoAnswer;
    FConnectionLost = true;
    FAnswered = false;
    NotifyCount();
    return FLastFailure;
  }
  return Finish(answer.Take());
}

void TReportSpooler::LateAnswer(const TStoreOutcomes& outcomes) {
  FInFlight = false;
  const std::string failure = Finish(outcomes);
  // What arrived while the worker was away waits behind the batch that has now gone.
  if (failure.empty() && FSpool->Count() > 0) StorePending();
}

std::string TReportSpooler::ApplyOutcomes(const TStoreOutcomes& outcomes, bool& connectionLost) {
  // The entries as they are now: marks set while the store ran (passed on to the integrations
  // from the outbox) must reach the stored-report event.
  std::map<std::string, TSpoolEntry> now;
  for (TSpoolEntry& e : FSpool->List()) now.emplace(e.key, std::move(e));
  for (const TStoreOutcome& outcome : outcomes) {
    const std::string& key = outcome.entry.key;
    switch (outcome.kind) {
      case TStoreOutcome::TKind::DatabaseRefused:
        connectionLost = outcome.connectionLost;
        return outcome.reason;
      case TStoreOutcome::TKind::RefusedForContent:
        // The one whose editor is open stays for the cashier to correct.
        FRefused[key] = outcome.reason;
        if (key == FLetThrough) return {};
        AddToLog(llError, kSource, "report %s refused: %s", {key, outcome.reason});
        FSpool->MarkRejected(key, outcome.reason);
        break;
      case TStoreOutcome::TKind::StoredBefore:
        FSpool->MarkDone(key);
        AddToLog(llWarning, kSource, "report %s was stored before (id %d), not stored again",
                 {key, outcome.report->id});
        break;
      case TStoreOutcome::TKind::Stored: {
        FSpool->MarkDone(key);
        const auto current = now.find(key);
        try {
          if (FOnStored)
            FOnStored(*outcome.report, current != now.end() ? current->second : outcome.entry);
        } catch (const std::exception& e) {
          // Stored it is: what comes after the store must not make it wait again.
          AddToLog(llError, kSource, "report %s stored, passing it on failed: %s", {key, e.what()});
        }
        break;
      }
    }
  }
  return {};
}

std::string TReportSpooler::Finish(const TStoreOutcomes& outcomes) {
  FStoring = true;
  std::string failure;
  bool connectionLost = false;
  try {
    failure = ApplyOutcomes(outcomes, connectionLost);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  FStoring = false;
  if (!failure.empty()) {
    if (failure != FLastFailure)
      AddToLog(llError, kSource, "reports waiting in the spool: %d, database: %s",
               {FSpool->Count(), failure});
    FLastFailure = failure;
    FConnectionLost = connectionLost;
    FAnswered = false;
    ScheduleRetry();
  } else {
    if (!FLastFailure.empty()) AddToLog(llInfo, kSource, "waiting reports stored");
    FLastFailure.clear();
    FConnectionLost = false;
    {
      std::lock_guard lock(FTimerMutex);
      FPause = std::chrono::milliseconds(0);
    }
    if (FSpool->Count() == 0) CancelRetry();
  }
  NotifyCount();
  return failure;
}

std::string TReportSpooler::StoreNow(const std::string& key) {
  const bool held = FHeld.erase(key) > 0;
  FLetThrough = held ? key : std::string();
  FRefused.clear();
  FRefusedForContent = false;
  std::string failure = StorePending();
  FLetThrough.clear();
  if (held) FHeld.insert(key);
  if (const auto refused = FRefused.find(key); refused != FRefused.end()) {
    FRefusedForContent = true;
    return refused->second;
  }
  bool waiting = false;
  for (const TSpoolEntry& e : FSpool->List()) waiting = waiting || e.key == key;
  if (!waiting) return {};
  return failure.empty() ? std::string("raport czeka na zapisanie wcześniejszych raportów")
                         : failure;
}

void TReportSpooler::ScheduleRetry() {
  {
    std::lock_guard lock(FTimerMutex);
    ScheduleNextLocked();
    FProbeBeforeRetry = FConnectionLost && FOptions.probe;
  }
  FTimerCv.notify_all();
}

void TReportSpooler::ScheduleNextLocked() {
  FPause = FPause.count() == 0 ? FOptions.firstPause : std::min(FPause * 2, FOptions.maxPause);
  FDue = std::chrono::steady_clock::now() + FPause;
}

bool TReportSpooler::ServerAnswers() {
  std::packaged_task<bool()> task(FOptions.probe);
  std::future<bool> answer = task.get_future();
  std::thread(std::move(task)).detach();
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    std::lock_guard lock(FTimerMutex);
    if (FTimerStop) return false;
  }
  try {
    return answer.get();
  } catch (const std::exception& e) {
    AddToLog(llWarning, "TReportSpooler.Retry", e.what());
    return false;
  }
}

void TReportSpooler::CancelRetry() {
  std::lock_guard lock(FTimerMutex);
  FDue.reset();
}

void TReportSpooler::TimerLoop() {
  std::unique_lock lock(FTimerMutex);
  while (!FTimerStop) {
    if (!FDue) {
      FTimerCv.wait(lock);
      continue;
    }
    if (FTimerCv.wait_until(lock, *FDue) != std::cv_status::timeout) continue;
    if (!FDue || std::chrono::steady_clock::now() < *FDue) continue;
    FDue.reset();
    if (FProbeBeforeRetry) {
      lock.unlock();
      const bool answers = ServerAnswers();
      lock.lock();
      if (!answers) {
        // Still away: the next look comes later, and the user-interface thread is left alone.
        if (!FTimerStop && !FDue) ScheduleNextLocked();
        continue;
      }
      FAnswered = true;
    }
    lock.unlock();
    const bool posted = PostIfAlive(FLife.Watch(), [this] { StorePending(); });
    if (!posted)
      AddToLog(llWarning, "TReportSpooler.Retry", "no user-interface thread to store on");
    lock.lock();
  }
}

std::vector<std::string> OutboxListRow(const TSpoolEntry& entry, const std::string& operatorName,
                                       const std::string& workstation) {
  const std::unique_ptr<TCalculating> report = ReportFromJson(entry.document);
  std::string direction;
  if (report->direction == kDirectionPayIn) direction = "wpłata";
  if (report->direction == kDirectionPayOut) direction = "wypłata";
  return {"",
          FormatAmount(report->data.TotalAmmount(), 4),
          report->data.currency,
          entry.confirmed ? kOutboxListMark : kUnconfirmedListMark,
          entry.userId == kNoUserId ? std::string("(tryb w tle)") : operatorName,
          direction,
          NormalizedCountType(report->data.mode),
          report->serialNo.empty() ? "NIE" : "Tak",
          report->note,
          "",
          workstation};
}

}  // namespace vk
