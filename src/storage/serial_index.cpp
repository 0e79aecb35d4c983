#include "storage/serial_index.h"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "base/ascii_case.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text_utf.h"
#include "storage/dao.h"
#include "storage/dao_postgres.h"
#include "storage/dao_sqlite.h"

namespace vk {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
// Reports read between two progress calls while an older database is indexed.
constexpr int64_t kUpgradeBatch = 20000;
// In the progress, building one index counts as reading a third of the documents: about the
// time it takes.
constexpr int64_t kIndexBuildShare = 3;
// Helper threads SQLite may sort with while it builds the indexes of an older database.
constexpr int64_t kUpgradeSortThreads = 4;
// Rows report_serials_recent may hold before a store moves them into report_serials. Every
// start moves them anyway; this bounds what a search reads without an index (a few
// milliseconds) for a program left running for weeks.
constexpr int64_t kRecentLimit = 200000;
// Numbers a desk on a shared server inserts between two counts of the waiting rows.
constexpr int64_t kRecentCountEvery = 1000;
// Reports that may be stored after the mark before a store indexes their documents. Every
// start indexes them anyway; this only bounds what a search reads through for a program left
// running for weeks (about 12 ms per 1,000 reports of 200 notes, most of them passed over by a
// plain text match).
constexpr int64_t kUnindexedLimit = 5000;
// Documents a store past that bound indexes, the oldest first: a few more than the one it adds,
// so the backlog stays at the bound and no store pays for thousands at once.
constexpr int64_t kIndexStep = 4;
// The mark when the table that keeps it is missing: every document counts as indexed.
constexpr int64_t kEverythingIndexed = std::numeric_limits<int64_t>::max();

struct TUpgradeBatchForTests {
  int64_t documents = 0;
  std::function<void()> afterBatch;
};

TUpgradeBatchForTests& UpgradeBatchForTests() {
  static TUpgradeBatchForTests batch;
  return batch;
}

}  // namespace

std::string SerialList(const std::vector<TCalculatingSerialNo>& serials) {
  nlohmann::json rows = nlohmann::json::array();
  for (const TCalculatingSerialNo& s : serials) {
    rows.push_back({s.currency, s.denom, NormalizedSerial(s.serialNo)});
  }
  return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// How many of the numbers are on the suspect list; an empty list is seen without reading them.
int64_t SuspectCount(TSqlQuery& query, const std::vector<TCalculatingSerialNo>& serials) {
  if (serials.empty()) return 0;
  query.Open(TDao(query).anySuspectSerial());
  const bool any = query.AsInteger(0) != 0;
  query.Close();
  if (!any) return 0;
  nlohmann::json numbers = nlohmann::json::array();
  for (const TCalculatingSerialNo& s : serials) numbers.push_back(NormalizedSerial(s.serialNo));
  query.Open(TDao(query).countSuspectSerials(),
             {numbers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  const int64_t count = query.AsInteger(0);
  query.Close();
  return count;
}

bool TableExists(TSqlConnection& connection, const std::string& table) {
  TSqlQuery q(connection);
  q.Open(TDao(connection).tableExists(), {table});
  return q.AsInteger(0) > 0;
}

// Inserts index rows through one statement prepared once: the upgrade inserts ten million of
// them, and preparing a statement costs several times what running it does.
class TSerialRowWriter {
 public:
  explicit TSerialRowWriter(TSqlConnection& connection) : FDb(connection.Handle()) {
    const int rc = sqlite3_prepare_v2(
        FDb,
        "INSERT INTO report_serials (id_report, currency, denom, serial_no, position) "
        "VALUES (?, ?, ?, ?, ?)",
        -1, &FStmt, nullptr);
    if (rc != SQLITE_OK) Raise(rc);
  }
  ~TSerialRowWriter() { sqlite3_finalize(FStmt); }
  TSerialRowWriter(const TSerialRowWriter&) = delete;
  TSerialRowWriter& operator=(const TSerialRowWriter&) = delete;

  void Add(int64_t reportId, const std::vector<TCalculatingSerialNo>& serials) {
    int position = 0;
    for (const TCalculatingSerialNo& s : serials) {
      const std::string serial = NormalizedSerial(s.serialNo);
      sqlite3_bind_int64(FStmt, 1, reportId);
      BindText(2, s.currency);
      BindText(3, s.denom);
      BindText(4, serial);
      sqlite3_bind_int(FStmt, 5, ++position);
      const int rc = sqlite3_step(FStmt);
      sqlite3_reset(FStmt);
      if (rc != SQLITE_DONE) Raise(rc);
    }
  }

 private:
  // The text outlives the step it is bound for, so SQLite need not copy it.
  void BindText(int index, const std::string& text) {
    sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  [[noreturn]] void Raise(int rc) { throw ESqlError(sqlite3_errmsg(FDb), rc); }

  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Every document stored after report `from` is read the way the program reads it (raw line
// breaks in a remark included), so the index holds what storing the report again would put
// there. With buildIndexes, the indexes of the new table are built at the end. Progress counts
// documents, then a share of them for each index built. Returns the last report read (`from`
// when there was none).
int64_t FillSerialIndex(TSqlConnection& connection, int64_t from, bool buildIndexes,
                        const TUpgradeProgress& progress) {
  TSqlQuery q(connection);
  q.Open("SELECT COUNT(*) FROM report_details WHERE id_report > :from", {from});
  const int64_t documents = q.AsInteger(0);
  q.Close();
  const std::vector<std::string> indexes =
      buildIndexes ? TDaoSqlite::reportSerialsIndexes() : std::vector<std::string>{};
  const int64_t perIndex = documents / kIndexBuildShare;
  const int64_t total = documents + perIndex * static_cast<int64_t>(indexes.size());

  const TUpgradeBatchForTests& forTests = UpgradeBatchForTests();
  const int64_t batch = forTests.documents > 0 ? forTests.documents : kUpgradeBatch;
  const auto report = [&](int64_t done) {
    if (progress) progress(done, total);
    if (forTests.afterBatch) forTests.afterBatch();
  };
  int64_t done = 0;
  int64_t last = from;
  {
    TSerialRowWriter writer(connection);
    for (q.Open("SELECT id_report, data FROM report_details WHERE id_report > :from", {from});
         !q.Eof(); q.Next()) {
      const int64_t id = q.AsInteger(0);
      writer.Add(id, ReportFromJson(q.AsString(1))->serialNo);
      last = std::max(last, id);
      if (++done % batch == 0) report(done);
    }
    q.Close();
  }
  if (done % batch != 0) report(done);
  // Built after the rows are in: sorting once is far faster than growing the index row by row.
  for (const std::string& sql : indexes) {
    connection.Exec(sql);
    done += perIndex;
    if (progress && perIndex > 0) progress(done, total);
  }
  return last;
}

// The last report whose numbers are in the index; kEverythingIndexed in a database that keeps
// no mark (not brought up to date), std::numeric_limits<int64_t>::min() when none is marked.
int64_t SerialsMark(TSqlConnection& connection) {
  // A server shared by several desks never keeps one (each desk indexes as it stores), so a
  // store need not ask it twice over the network.
  if (connection.IsPostgres()) return kEverythingIndexed;
  if (!TableExists(connection, "report_serials_mark")) return kEverythingIndexed;
  TSqlQuery q(connection);
  q.Open(TDaoSqlite::serialsMark());
  return q.IsNull(0) ? std::numeric_limits<int64_t>::min() : q.AsInteger(0);
}

void SetSerialsMark(TSqlConnection& connection, int64_t id) {
  TSqlQuery q(connection);
  q.ExecSQL(TDaoSqlite::setSerialsMark(), {id});
}

// Indexes the documents stored after the mark and moves the mark past them (inside the
// caller's transaction).
void IndexNewDocuments(TSqlConnection& connection, const TUpgradeProgress& progress) {
  const int64_t mark = SerialsMark(connection);
  const int64_t last = FillSerialIndex(connection, mark, false, progress);
  if (last != mark) SetSerialsMark(connection, last);
}

// Indexes the oldest `count` documents after the mark and moves the mark past them (inside the
// caller's transaction).
void IndexOldestDocuments(TSqlConnection& connection, int64_t mark, int64_t count) {
  int64_t last = mark;
  {
    TSerialRowWriter writer(connection);
    TSqlQuery q(connection);
    for (q.Open("SELECT id_report, data FROM report_details WHERE id_report > :from ORDER BY "
                "id_report LIMIT :count",
                {mark, count});
         !q.Eof(); q.Next()) {
      last = q.AsInteger(0);
      writer.Add(last, ReportFromJson(q.AsString(1))->serialNo);
    }
  }
  if (last != mark) SetSerialsMark(connection, last);
}

// Connection settings that make the indexing faster, put back as they were when it ends. The
// sorts that build the indexes may use helper threads. The page cache stays as it is: a larger
// one makes those sorts slower, not faster.
class TUpgradeTuning {
 public:
  explicit TUpgradeTuning(TSqlConnection& connection) : FConnection(connection) {
    FThreads = Read("threads");
    Set("threads", kUpgradeSortThreads);
  }
  ~TUpgradeTuning() {
    try {
      Set("threads", FThreads);
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.checkDatabaseStructure", e.what());
    }
  }
  TUpgradeTuning(const TUpgradeTuning&) = delete;
  TUpgradeTuning& operator=(const TUpgradeTuning&) = delete;

 private:
  int64_t Read(const char* pragma) {
    TSqlQuery q(FConnection);
    q.Open(std::string("PRAGMA ") + pragma);
    return q.Eof() ? 0 : q.AsInteger(0);
  }
  void Set(const char* pragma, int64_t value) {
    FConnection.Exec(Format("PRAGMA %s = %d", {std::string(pragma), value}));
  }

  TSqlConnection& FConnection;
  int64_t FThreads = 0;
};

std::string NextPrefix(const std::string& prefix) {
  std::string next = prefix;
  while (!next.empty() && static_cast<unsigned char>(next.back()) == 0xFF) next.pop_back();
  if (!next.empty()) next.back() = static_cast<char>(next.back() + 1);
  return next;
}

// GLOB reads [ as the start of a class; every other character stands for itself.
std::string GlobEscaped(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (c == '[') {
      out += "[[]";
    } else {
      out += c;
    }
  }
  return out;
}

// LIKE reads % and _ as wildcards; the glob's * and ? become them, the literal ones are escaped.
std::string LikeFromGlob(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (c == '*') {
      out += '%';
    } else if (c == '?') {
      out += '_';
    } else {
      if (c == '%' || c == '_' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

bool IsIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The length of the UTF-8 character that starts at text[i] (1 for a stray byte).
size_t CharLength(std::string_view text, size_t i) {
  size_t n = 1;
  while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// GLOB's reading of * and ? (any run, one character); every other character stands for itself,
// as in the escaped pattern the index is searched with.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += CharLength(text, t);
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      // The last * takes one more character.
      p = starP;
      starT += CharLength(text, starT);
      t = starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Matches(const TSerialPattern& pattern, const std::string& serial) {
  switch (pattern.kind) {
    case TSerialPattern::TKind::Exact:
      return serial == pattern.normalized;
    case TSerialPattern::TKind::Prefix:
      return serial.compare(0, pattern.prefix.size(), pattern.prefix) == 0;
    case TSerialPattern::TKind::Pattern:
      break;
  }
  return WildcardMatch(pattern.normalized, serial);
}

// Letters and digits are written into a document as they are, so a document without them as
// plain text (in any case) holds no number that starts with them.
bool IsPlainLiteral(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The documents stored after the mark, newest first, read through; a plain text match of the
// pattern's literal start passes over most of them first.
void SearchUnindexed(TSqlConnection& connection, const TSerialSearch& search,
                     const TSerialPattern& pattern, int64_t mark, TSerialSearchResult& result) {
  std::string sql = "SELECT rd.id_report, rd.data, r.date, CASE WHEN r.id_user IS NULL THEN '" +
                    std::string(kBackgroundOperator) +
                    "' ELSE printf('%s %s', u.name, u.surname) END FROM report_details rd CROSS "
                    "JOIN reports r ON r.id = rd.id_report LEFT JOIN users u ON u.id = r.id_user "
                    "WHERE rd.id_report > :mark";
  std::vector<TSqlValue> params{mark};
  if (IsPlainLiteral(pattern.prefix)) {
    sql += " AND rd.data LIKE :like";
    params.emplace_back("%" + pattern.prefix + "%");
  }
  if (!search.dateFrom.empty()) {
    sql += " AND r.date >= :dfrom";
    params.emplace_back(search.dateFrom + " 00:00:00");
  }
  if (!search.dateTo.empty()) {
    sql += " AND r.date <= :dto";
    params.emplace_back(search.dateTo + " 23:59:59");
  }
  if (search.onlyUserId >= 0) {
    sql += " AND r.id_user = :uid";
    params.emplace_back(int64_t{search.onlyUserId});
  }
  sql += " ORDER BY rd.id_report DESC";

  const std::string currency = UpperAscii(search.currency);
  TSqlQuery q(connection);
  for (q.Open(sql, params); !q.Eof(); q.Next()) {
    const auto report = ReportFromJson(q.AsString(1));
    for (const TCalculatingSerialNo& s : report->serialNo) {
      std::string serial = NormalizedSerial(s.serialNo);
      if (!Matches(pattern, serial)) continue;
      if (!currency.empty() && UpperAscii(s.currency) != currency) continue;
      if (static_cast<int>(result.hits.size()) == search.limit) {
        result.truncated = true;
        return;
      }
      TSerialHit hit;
      hit.dateTime = q.AsString(2);
      hit.operatorName = q.AsString(3);
      hit.device = report->header.machineId;
      hit.reportId = static_cast<int32_t>(q.AsInteger(0));
      hit.currency = s.currency;
      hit.denom = s.denom;
      hit.serialNo = std::move(serial);
      result.hits.push_back(std::move(hit));
    }
  }
}

}  // namespace

std::string NormalizedSerial(std::string_view serial) {
  const size_t begin = serial.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const size_t end = serial.find_last_not_of(kBlanks);
  return UpperAscii(serial.substr(begin, end - begin + 1));
}

namespace {

// A new report's numbers on a database indexed as it is stored: none of them is in the index
// yet and its suspect count starts at 0, so there is nothing to delete or reset first (on a
// shared server each of those is a round trip of every store).
// The waiting rows are counted once a thousand numbers have gone in since the last count: the
// bound may be passed by that much, and most stores spare a round trip.
std::atomic<int64_t> sinceCounted{0};

void InsertNewReportSerials(TSqlQuery& query, int32_t reportId,
                            const std::vector<TCalculatingSerialNo>& serials) {
  if (serials.empty()) return;
  const bool pg = query.Connection().IsPostgres();
  query.ExecSQL(pg ? TDaoPostgres::insertNewReportSerials() : TDao(query).insertReportSerials(),
                {int64_t{reportId}, SerialList(serials)});
  if (sinceCounted += static_cast<int64_t>(serials.size()); sinceCounted >= kRecentCountEvery) {
    sinceCounted = 0;
    query.Open(TDao(query).recentSerialsSpan());
    const int64_t waiting = query.AsInteger(0);
    query.Close();
    if (waiting > kRecentLimit) MergeRecentSerials(query);
  }
  // The server's statement has set the count already.
  if (pg) return;
  if (const int64_t suspects = SuspectCount(query, serials); suspects > 0)
    query.ExecSQL(TDao(query).updateReportSuspectCount(), {suspects, int64_t{reportId}});
}

}  // namespace

bool TakeNumbersWithoutCount(TSqlConnection& connection, size_t count) {
  if (SerialsMark(connection) != kEverythingIndexed) return false;
  int64_t before = sinceCounted.load();
  do {
    if (before + static_cast<int64_t>(count) >= kRecentCountEvery) return false;
  } while (!sinceCounted.compare_exchange_weak(before, before + static_cast<int64_t>(count)));
  return true;
}

void AddReportSerials(TSqlQuery& query, int32_t reportId,
                      const std::vector<TCalculatingSerialNo>& serials) {
  TSqlConnection& connection = query.Connection();
  const int64_t mark = SerialsMark(connection);
  // Without a mark (a database shared by several desks), the numbers go in as they are stored.
  if (mark == kEverythingIndexed) return InsertNewReportSerials(query, reportId, serials);
  // The document just stored is read by searches as it is; a new report's count starts at 0.
  if (const int64_t suspects = SuspectCount(query, serials); suspects > 0)
    query.ExecSQL(TDao(query).updateReportSuspectCount(), {suspects, int64_t{reportId}});
  if (reportId > kUnindexedLimit + std::max<int64_t>(mark, 0))
    IndexOldestDocuments(connection, mark, kIndexStep);
}

void ReplaceReportSerials(TSqlQuery& query, int32_t reportId,
                          const std::vector<TCalculatingSerialNo>& serials) {
  // A document after the mark is read as it is now; one below it has its numbers in the index.
  if (reportId <= SerialsMark(query.Connection())) {
    for (const std::string& sql : TDao(query).deleteReportSerials())
      query.ExecSQL(sql, {int64_t{reportId}});
    if (!serials.empty())
      query.ExecSQL(TDao(query).insertReportSerials(), {int64_t{reportId}, SerialList(serials)});
    query.Open(TDao(query).recentSerialsSpan());
    const int64_t waiting = query.AsInteger(0);
    query.Close();
    if (waiting > kRecentLimit) MergeRecentSerials(query);
  }
  query.ExecSQL(TDao(query).updateReportSuspectCount(),
                {SuspectCount(query, serials), int64_t{reportId}});
}

void ForEachUnindexedReport(
    TSqlConnection& source,
    const std::function<void(int64_t reportId, const std::vector<TCalculatingSerialNo>& serials)>&
        visit) {
  const int64_t mark = SerialsMark(source);
  if (mark == kEverythingIndexed) return;
  TSqlQuery q(source);
  for (q.Open("SELECT id_report, data FROM report_details WHERE id_report > :mark ORDER BY "
              "id_report",
              {mark});
       !q.Eof(); q.Next())
    visit(q.AsInteger(0), ReportFromJson(q.AsString(1))->serialNo);
}

int64_t CountUnindexedReports(TSqlConnection& source) {
  const int64_t mark = SerialsMark(source);
  if (mark == kEverythingIndexed) return 0;
  TSqlQuery q(source);
  q.Open("SELECT COUNT(*) FROM report_details WHERE id_report > :mark", {mark});
  return q.AsInteger(0);
}

void AddRecentSerials(TSqlQuery& query, int32_t reportId,
                      const std::vector<TCalculatingSerialNo>& serials) {
  // A document after the target's own mark is read as it is there.
  const int64_t mark = SerialsMark(query.Connection());
  if (mark != kEverythingIndexed && reportId > mark) return;
  if (!serials.empty())
    query.ExecSQL(TDao(query).insertReportSerials(), {int64_t{reportId}, SerialList(serials)});
}

void MergeRecentSerials(TSqlQuery& query) {
  for (const std::string& sql : TDao(query).mergeRecentSerials()) query.ExecSQL(sql);
}

void CreateSerialIndex(TSqlConnection& connection, const TUpgradeProgress& progress) {
  if (TableExists(connection, "report_serials")) {
    // The numbers stored since the last start join the index while nobody waits for a store.
    connection.Exec(TDao(connection).createRecentSerials());
    if (connection.IsPostgres()) {
      // Shared by several desks, which store into report_serials_recent as they go.
      connection.Exec(TDao(connection).recentSerialsIndex());
      TSqlQuery merge(connection);
      merge.ExecSQL(TDaoSqlite::beginTransaction());
      try {
        MergeRecentSerials(merge);
        merge.ExecSQL(TDaoSqlite::commitTransaction());
      } catch (...) {
        if (connection.InTransaction()) connection.Exec(TDaoSqlite::rollbackTransaction());
        throw;
      }
      return;
    }
    connection.Exec(TDaoSqlite::dropRecentSerialsIndex());
    const bool marked = TableExists(connection, "report_serials_mark");
    connection.Exec(TDaoSqlite::beginTransaction());
    try {
      if (!marked) {
        // Earlier versions indexed every number as it was stored.
        connection.Exec(TDaoSqlite::createSerialsMark());
        TSqlQuery q(connection);
        q.Open("SELECT IFNULL(MAX(id_report), 0) FROM report_details");
        const int64_t last = q.AsInteger(0);
        q.Close();
        SetSerialsMark(connection, last);
      }
      // Emptying an empty table still writes its page; a start with nothing new writes nothing.
      TSqlQuery merge(connection);
      merge.Open(TDaoSqlite::recentSerialsSpan());
      const int64_t waiting = merge.AsInteger(0);
      merge.Close();
      if (waiting > 0) MergeRecentSerials(merge);
      IndexNewDocuments(connection, progress);
      connection.Exec(TDaoSqlite::commitTransaction());
    } catch (...) {
      if (connection.InTransaction()) connection.Exec(TDaoSqlite::rollbackTransaction());
      throw;
    }
    return;
  }
  AddToLog(llInfo, "TfrrMain.checkDatabaseStructure", "indexing banknote serial numbers");
  TUpgradeTuning tuning(connection);
  connection.Exec(TDaoSqlite::beginTransaction());
  try {
    connection.Exec(TDaoSqlite::createReportSerials());
    connection.Exec(TDaoSqlite::createRecentSerials());
    connection.Exec(TDaoSqlite::createSerialsMark());
    const int64_t last =
        FillSerialIndex(connection, std::numeric_limits<int64_t>::min(), true, progress);
    SetSerialsMark(connection, std::max<int64_t>(last, 0));
    connection.Exec(TDaoSqlite::commitTransaction());
  } catch (...) {
    if (connection.InTransaction()) {
      try {
        connection.Exec(TDaoSqlite::rollbackTransaction());
      } catch (const std::exception& e) {
        AddToLog(llError, "TfrrMain.checkDatabaseStructure", e.what());
      }
    }
    throw;
  }
  TSqlQuery q(connection);
  q.Open("SELECT COUNT(*) FROM report_serials");
  AddToLog(llInfo, "TfrrMain.checkDatabaseStructure", "indexed serial numbers: %d",
           {q.AsInteger(0)});
}

void SetUpgradeBatchForTests(int64_t documents, std::function<void()> afterBatch) {
  UpgradeBatchForTests() = {documents, std::move(afterBatch)};
}

TSerialPattern ParseSerialPattern(std::string_view text) {
  TSerialPattern p;
  p.normalized = NormalizedSerial(text);
  if (p.normalized.empty()) throw std::invalid_argument("Podaj numer seryjny lub wzorzec.");
  const size_t wildcard = p.normalized.find_first_of("*?");
  if (wildcard == std::string::npos) {
    p.kind = TSerialPattern::TKind::Exact;
    p.prefix = p.normalized;
    return p;
  }
  p.prefix = p.normalized.substr(0, wildcard);
  const bool onlyTrailingStars = p.normalized.find_first_not_of('*', wildcard) == std::string::npos;
  p.kind = onlyTrailingStars && !p.prefix.empty() ? TSerialPattern::TKind::Prefix
                                                  : TSerialPattern::TKind::Pattern;
  return p;
}

TSerialSearchResult SearchSerials(TSqlConnection& connection, const TSerialSearch& search) {
  const TSerialPattern pattern = ParseSerialPattern(search.pattern);
  for (const std::string* date : {&search.dateFrom, &search.dateTo}) {
    if (!date->empty() && !IsIsoDate(*date))
      throw std::invalid_argument(Format("Niepoprawna data: %s (RRRR-MM-DD)", {*date}));
  }

  TSerialSearchResult result;
  const int64_t mark = SerialsMark(connection);
  if (mark != kEverythingIndexed) SearchUnindexed(connection, search, pattern, mark, result);
  if (result.truncated) return result;

  std::string where;
  std::vector<TSqlValue> params;
  params.reserve(8);  // at most seven conditions and the limit
  const auto add = [&](const std::string& condition, const std::string& value) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
    params.emplace_back(std::in_place_type<std::string>, value);
  };
  const bool pg = connection.IsPostgres();
  if (pattern.kind == TSerialPattern::TKind::Exact) {
    add("rs.serial_no = :serial", pattern.normalized);
  } else {
    // The literal start narrows the index range; the rest is matched within it.
    const std::string upper = NextPrefix(pattern.prefix);
    if (!pattern.prefix.empty()) add("rs.serial_no >= :lo", pattern.prefix);
    if (!pattern.prefix.empty() && !upper.empty() && (!pg || IsValidUtf8(upper)))
      add("rs.serial_no < :hi", upper);
    if (pattern.kind == TSerialPattern::TKind::Pattern) {
      if (pg) {
        add("rs.serial_no LIKE :glob ESCAPE '\\'", LikeFromGlob(pattern.normalized));
      } else {
        add("rs.serial_no GLOB :glob", GlobEscaped(pattern.normalized));
      }
    }
  }
  if (!search.currency.empty()) add("upper(rs.currency) = upper(:currency)", search.currency);
  if (!search.dateFrom.empty()) add("r.date >= :dfrom", search.dateFrom + " 00:00:00");
  if (!search.dateTo.empty()) add("r.date <= :dto", search.dateTo + " 23:59:59");
  if (search.onlyUserId >= 0) {
    where += where.empty() ? " WHERE " : " AND ";
    where += "r.id_user = :uid";
    params.emplace_back(int64_t{search.onlyUserId});
  }
  params.emplace_back(int64_t{search.limit - static_cast<int>(result.hits.size()) + 1});

  // The older numbers: both tables are searched, each with its own WHERE so that the big one uses
  // its serial_no index (CROSS JOIN keeps the numbers as the outer loop, never the reports); the
  // newest hits are chosen first, and only they have their document read for the machine number.
  const auto branch = [&where, pg](const char* table) {
    // "+ 0": the merge of the two arms sorts by these, and an arm must not walk the id_report
    // index to get that order instead of finding the numbers by the serial_no index.
    return std::string(
               "SELECT rs.id_report + 0 AS id_report, rs.currency, rs.denom, "
               "rs.serial_no, rs.position + 0 AS position, r.date, r.id_user FROM ") +
           table + (pg ? " rs JOIN" : " rs CROSS JOIN") + " reports r ON r.id = rs.id_report" +
           where;
  };
  // PostgreSQL: format() for printf(), and vk_jsonb() reads a document as NULL where
  // SQLite's json_valid() is false.
  const std::string sql =
      pg ? "SELECT h.date, CASE WHEN h.id_user IS NULL THEN '" + std::string(kBackgroundOperator) +
               "' ELSE format('%s %s', u.name, u.surname) END, "
               "(SELECT vk_jsonb(rd.data)->'header'->>'machineId' FROM report_details rd "
               "WHERE rd.id_report = h.id_report LIMIT 1), "
               "h.id_report, h.currency, h.denom, h.serial_no FROM (" +
               branch("report_serials") + " UNION ALL " + branch("report_serials_recent") +
               " ORDER BY 1 DESC, 5 LIMIT :limit) h "
               "LEFT JOIN users u ON u.id = h.id_user ORDER BY h.id_report DESC, h.position"
         : "SELECT h.date, CASE WHEN h.id_user IS NULL THEN '" + std::string(kBackgroundOperator) +
               "' ELSE printf('%s %s', u.name, u.surname) END, "
               "(SELECT json_extract(CASE WHEN json_valid(rd.data) THEN rd.data ELSE '{}' END, "
               "'$.header.machineId') FROM report_details rd WHERE rd.id_report = h.id_report "
               "LIMIT 1), "
               "h.id_report, h.currency, h.denom, h.serial_no FROM (" +
               branch("report_serials") + " UNION ALL " + branch("report_serials_recent") +
               " ORDER BY 1 DESC, 5 LIMIT :limit) h "
               "LEFT JOIN users u ON u.id = h.id_user ORDER BY h.id_report DESC, h.position";

  TSqlQuery q(connection);
  for (q.Open(sql, params); !q.Eof(); q.Next()) {
    if (static_cast<int>(result.hits.size()) == search.limit) {
      result.truncated = true;
      break;
    }
    TSerialHit hit;
    hit.dateTime = q.AsString(0);
    hit.operatorName = q.AsString(1);
    hit.device = q.AsString(2);
    hit.reportId = static_cast<int32_t>(q.AsInteger(3));
    hit.currency = q.AsString(4);
    hit.denom = q.AsString(5);
    hit.serialNo = q.AsString(6);
    result.hits.push_back(std::move(hit));
  }
  return result;
}

}  // namespace vk
