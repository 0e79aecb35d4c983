// Storing received reports through the spool: every report is kept in the spool first, then
// stored in the database in the order it arrived; what the database refuses waits in the spool
// and is stored again automatically, with a growing pause between attempts. While the database
// cannot be reached at all (a server over the network), the spool is its outbox: the reports are
// kept locally and sent in order as soon as it answers again. Runs on the user-interface thread;
// the stores themselves run on the storage worker (TSpoolerOptions::worker), which it waits for
// at most a short while: past it the database counts as away, and the worker's answer is taken
// when it comes. Its retry timer only posts to the user-interface thread, and while the server is
// away it asks the server (a probe on a thread of its own) before it does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/async_task.h"
#include "storage/report_spool.h"
#include "storage/storage_worker.h"

namespace vk {

class TReportStore;
class TSqlConnection;
struct TCalculating;

struct TSpoolerOptions {
  // The pause before the first automatic attempt after a refusal; it doubles with every
  // further refusal up to maxPause.
  std::chrono::milliseconds firstPause{2000};
  std::chrono::milliseconds maxPause{60000};
  // How long one storing attempt waits for a lock another program holds. Below answerWait, so
  // that a held lock is told as the database's refusal (the report waits for the next attempt)
  // rather than as a database that does not answer; the attempts that follow do the rest of the
  // waiting.
  int busyTimeoutMs = 200;
  // Asked on the retry timer's own thread while the database cannot be reached: whether it
  // answers now. Only then does an attempt run on the user-interface thread, so that a server
  // that is away never holds that thread for a connection's time-out. Empty: the connection's
  // own (TSqlConnection::AnswersProbe; none on SQLite).
  std::function<bool()> probe;
  // The thread the store and the connection belong to (the storage worker); the stores run
  // there. Null: on the calling thread, as a tool or a test without threads has it.
  TTaskThread* worker = nullptr;
  // How long the user-interface thread waits for the worker's answer before the database counts
  // as away. Without a user-interface dispatcher there is nobody to take a late answer, so the
  // caller then waits for it.
  std::chrono::milliseconds answerWait = kStorageAnswerWait;
};

// StorePending's reason while the worker has not answered within TSpoolerOptions::answerWait.
inline constexpr const char* kDatabaseNoAnswer = "the database does not answer";

class TReportSpooler {
 public:
  // A report has just been stored from the spool (the report as stored, with its id).
  using TOnStored = std::function<void(const TCalculating& report, const TSpoolEntry& entry)>;
  // The number of waiting reports has changed.
  using TOnCountChanged = std::function<void(size_t count)>;

  // store and connection stay owned by the caller and must outlive this object (and, with a
  // worker, they are touched on the worker only).
  TReportSpooler(std::unique_ptr<IReportSpool> spool, TReportStore& store,
                 TSqlConnection& connection, TSpoolerOptions options = {});
  ~TReportSpooler();
  TReportSpooler(const TReportSpooler&) = delete;
  TReportSpooler& operator=(const TReportSpooler&) = delete;

  void SetOnStored(TOnStored fn) { FOnStored = std::move(fn); }
  void SetOnCountChanged(TOnCountChanged fn);
  // The number of texts set aside (refused, kept for a person) has changed.
  void SetOnSetAsideChanged(TOnCountChanged fn);

  // Keeps a received report (or a correction) in the spool and returns its entry. Never raises:
  // an entry no folder takes is kept in memory for this run (logged).
  TSpoolEntry Keep(TSpoolEntry entry);
  // Replaces a kept entry (the cashier's corrections); false (logged) when the disk refused -
  // the entry is then still kept as before, or in memory.
  bool Update(const TSpoolEntry& entry);
  // The report is no longer wanted (the cashier cancelled the editor before confirming it).
  void Discard(const std::string& key);
  // The text of key can never be a stored report (its parser refused it, for reason): it is set
  // aside with its reason and no longer waits.
  void SetAside(const std::string& key, const std::string& reason);

  // The texts set aside and still kept, oldest first, each with its reason; their number.
  std::vector<TSpoolEntry> SetAsideEntries() { return FSpool->ListSetAside(); }
  size_t SetAsideCount() const { return FSetAsideCount; }
  // A person has deleted the set-aside text of key; false when it was not kept.
  bool RemoveSetAside(const std::string& key);

  // An entry whose editor is open: neither it nor anything behind it is stored until Release.
  void Hold(const std::string& key);
  void Release(const std::string& key);

  // Stores the waiting entries in order, stopping at the first the database refuses (a retry
  // is then scheduled) or at the held one. An entry a person has not confirmed yet (its editor
  // was open when the program ended) is passed over: it waits for that person. Empty when
  // everything was stored; the database's reason otherwise.
  std::string StorePending();
  // StorePending with key let through even while held: empty when key has been stored (also
  // when it was stored before), else the reason it was not. A report refused for its content
  // (RefusedForContent) is no success either: a held one (its editor is open) stays where it is
  // for a correction, any other is set aside with its reason.
  std::string StoreNow(const std::string& key);
  // Whether the last StoreNow failed on the report itself rather than on the database.
  bool RefusedForContent() const { return FRefusedForContent; }

  // A statement has just succeeded on the connection: while the outbox waits for the database,
  // it is sent now (posted to the user-interface thread) rather than at the next retry.
  void ConnectionAnswered();

  // The database cannot take reports at all for now (a server away since the start, a file that
  // cannot be written): no attempt is made, every report waits in the outbox with reason as the
  // failure, and the retry timer leaves the database alone. The owner looks for the database
  // itself, off the user-interface thread, and calls ResumeStoring once it can take reports;
  // what waits is then stored at once.
  void PauseStoring(const std::string& reason);
  void ResumeStoring();
  bool StoringPaused() const { return FPaused; }

  // The last attempt found the database unreachable (ESqlError::ConnectionLost), or storing is
  // paused: what waits is kept locally, in the outbox, and goes as soon as the database answers.
  bool WaitsForConnection() const { return FConnectionLost; }
  // The database's server is away and has not answered the retry's probe since, or the worker
  // has not answered a store yet: nothing on the user-interface thread should ask the database
  // now (a connection's time-out or a held lock would hold that thread).
  bool ServerAway() const { return FInFlight || (FConnectionLost && FOptions.probe && !FAnswered); }
  // A store handed to the worker has not been answered within the wait; its answer comes later.
  bool StoreInFlight() const { return FInFlight; }
  // The waiting entry of that key, if it still waits.
  std::optional<TSpoolEntry> Entry(const std::string& key);
  // The confirmed reports that wait for the database since it refused or could not be reached,
  // and the received reports nobody has confirmed yet (not the one whose editor is open), oldest
  // first.
  std::vector<TSpoolEntry> Waiting();
  // The received reports nobody has confirmed yet, except those whose editor is open; oldest
  // first.
  std::vector<TSpoolEntry> Unconfirmed();

  size_t Count() const { return FCount; }
  IReportSpool& Spool() { return *FSpool; }
  // The reason of the last refusal, empty after a full success.
  const std::string& LastFailure() const { return FLastFailure; }

 private:
  struct TStoreOutcome;
  using TStoreOutcomes = std::vector<TStoreOutcome>;
  // The store's side of a batch, on the thread the store belongs to: each entry in order, until
  // the database refuses one or the let-through one is refused for its content. Touches only the
  // store and the connection, never the spool.
  static TStoreOutcomes StoreBatch(TReportStore& store, TSqlConnection& connection, int busyMs,
                                   const std::vector<TSpoolEntry>& batch,
                                   const std::string& letThrough);
  // The entries StorePending hands to the store now, in order.
  std::vector<TSpoolEntry> Batch();
  // What the store did with a batch, applied to the spool on the user-interface thread; the
  // failure that stopped it (empty: none).
  std::string Finish(const TStoreOutcomes& outcomes);
  std::string ApplyOutcomes(const TStoreOutcomes& outcomes, bool& connectionLost);
  // A store answered after the wait had given up on it.
  void LateAnswer(const TStoreOutcomes& outcomes);
  void NotifyCount();
  void NotifySetAside();
  void ScheduleRetry();
  // With FTimerMutex held: the next attempt after a pause twice the last one (the first pause
  // at first), never above the longest.
  void ScheduleNextLocked();
  void CancelRetry();
  void TimerLoop();
  // Runs the probe on a thread of its own and waits for its answer; false also when this object
  // is being destroyed meanwhile (the probe then ends on its own, unwaited for).
  bool ServerAnswers();

  std::unique_ptr<IReportSpool> FSpool;
  TReportStore& FStore;
  TSqlConnection& FConnection;
  TSpoolerOptions FOptions;
  TOnStored FOnStored;
  TOnCountChanged FOnCountChanged;
  TOnCountChanged FOnSetAsideChanged;
  size_t FSetAsideCount = 0;
  std::set<std::string> FHeld;
  // The held key StoreNow lets through, and the reasons StorePending set entries aside for
  // since StoreNow began.
  std::string FLetThrough;
  std::map<std::string, std::string> FRefused;
  bool FRefusedForContent = false;
  std::string FLastFailure;
  bool FConnectionLost = false;
  bool FPaused = false;
  size_t FCount = 0;
  bool FStoring = false;
  // A batch is with the worker and has not been answered yet.
  bool FInFlight = false;
  // Set on the timer's thread when the probe found the server back (or when a statement
  // succeeded); until then, an attempt while the connection is lost is not made.
  std::atomic<bool> FAnswered{false};

  // The retry timer: a thread that waits for the due moment and then posts StorePending to
  // the user-interface thread; it never waits for that thread, so stopping it cannot hang.
  std::mutex FTimerMutex;
  std::condition_variable FTimerCv;
  std::optional<std::chrono::steady_clock::time_point> FDue;
  std::chrono::milliseconds FPause{0};
  bool FProbeBeforeRetry = false;
  bool FTimerStop = false;
  std::thread FTimer;
  // Posted calls and late answers that arrive after this object has gone find it expired.
  TLifeToken FLife;
};

// What the report list shows in the date column of a report that waits in the outbox, and of a
// received report that nobody has confirmed yet.
inline constexpr const char* kOutboxListMark = "oczekuje";
inline constexpr const char* kUnconfirmedListMark = "niezatwierdzony";

// A waiting report as a row of the report list, in the stored list's columns (Numer, Kwota,
// Waluta, Data i godzina, Operator, Operacja, Tryb liczenia, Nr ser., Uwagi, Zastrzeżone,
// Stanowisko): no number yet, kOutboxListMark (kUnconfirmedListMark) for the date, operatorName as
// the operator
// ("(tryb w tle)" for nobody), this desk's workstation. Raises on a document that is no report.
std::vector<std::string> OutboxListRow(const TSpoolEntry& entry, const std::string& operatorName,
                                       const std::string& workstation);

}  // namespace vk
