#include "storage/serial_index.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>

#include "base/format.h"
#include "base/log.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"

namespace vk {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
// Reports read per statement while an older database is indexed.
constexpr int64_t kUpgradeBatch = 20000;
// Rows report_serials_recent may hold before a store moves them into report_serials. Every
// start moves them anyway; this bounds what a search reads without an index (a few
// milliseconds) for a program left running for weeks.
constexpr int64_t kRecentLimit = 200000;

// The numbers of the stored documents SQLite's own JSON functions can read; the others (raw
// line breaks inside a remark) are read by ReportFromJson. The plain form is tried first: most
// batches hold no such document, and checking each one first costs a sixth of the time.
constexpr const char* kInsertSelect =
    "INSERT INTO report_serials (id_report, currency, denom, serial_no, position) "
    "SELECT rd.id_report, json_extract(j.value, '$.currency'), json_extract(j.value, '$.denom'), "
    "upper(trim(json_extract(j.value, '$.serialNo'), ' ' || char(9, 10, 13))), j.key + 1 "
    "FROM report_details rd, ";
constexpr const char* kFromAnyDocument = "json_each(rd.data, '$.serialNo') j ";
constexpr const char* kFromReadableDocuments =
    "json_each(CASE WHEN json_valid(rd.data) AND json_type(rd.data, '$.serialNo') = 'array' "
    "THEN rd.data ELSE '{\"serialNo\":[]}' END, '$.serialNo') j ";
constexpr const char* kBatchFilter = "WHERE rd.id_report BETWEEN :lo AND :hi AND j.type = 'object'";

constexpr const char* kOtherDocuments =
    "SELECT id_report, data FROM report_details "
    "WHERE id_report BETWEEN :lo AND :hi AND NOT json_valid(data)";

// Into report_serials_recent.
void InsertSerials(TSqlQuery& query, int32_t reportId,
                   const std::vector<TCalculatingSerialNo>& serials) {
  if (serials.empty()) return;
  nlohmann::json rows = nlohmann::json::array();
  for (const TCalculatingSerialNo& s : serials) {
    rows.push_back({s.currency, s.denom, NormalizedSerial(s.serialNo)});
  }
  // One statement for the whole list: a report of a few hundred notes costs one prepare.
  query.ExecSQL(
      TDao(query).insertReportSerials(),
      {int64_t{reportId}, rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

bool TableExists(TSqlConnection& connection, const std::string& table) {
  TSqlQuery q(connection);
  q.Open(TDao(connection).tableExists(), {table});
  return q.AsInteger(0) > 0;
}

void FillSerialIndex(TSqlConnection& connection, const TUpgradeProgress& progress) {
  TSqlQuery q(connection);
  q.Open(
      "SELECT IFNULL(MIN(id_report), 0), IFNULL(MAX(id_report), -1), COUNT(*) "
      "FROM report_details");
  const int64_t first = q.AsInteger(0);
  const int64_t last = q.AsInteger(1);
  const int64_t total = q.AsInteger(2);
  q.Close();

  TSqlQuery other(connection);
  int64_t done = 0;
  for (int64_t lo = first; lo <= last; lo += kUpgradeBatch) {
    const int64_t hi = lo + kUpgradeBatch - 1;
    try {
      q.ExecSQL(std::string(kInsertSelect) + kFromAnyDocument + kBatchFilter, {lo, hi});
    } catch (const ESqlError&) {
      // A document SQLite cannot read ended the statement; its rows are undone, the transaction
      // stays open.
      q.ExecSQL(std::string(kInsertSelect) + kFromReadableDocuments + kBatchFilter, {lo, hi});
      for (other.Open(kOtherDocuments, {lo, hi}); !other.Eof(); other.Next()) {
        const auto report = ReportFromJson(other.AsString(1));
        InsertSerials(q, static_cast<int32_t>(other.AsInteger(0)), report->serialNo);
      }
      other.Close();
    }
    if (progress) {
      TSqlQuery batch(connection);
      batch.Open("SELECT COUNT(*) FROM report_details WHERE id_report BETWEEN :lo AND :hi",
                 {lo, hi});
      done += batch.AsInteger(0);
      progress(done, total);
    }
  }
}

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

// PostgreSQL refuses text that is not UTF-8, which a bound raised by one byte may no longer be.
bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = c < 0x80           ? 1
                       : (c >> 5) == 0x6  ? 2
                       : (c >> 4) == 0xE  ? 3
                       : (c >> 3) == 0x1E ? 4
                                          : 0;
    if (len == 0 || i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

bool IsIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string NormalizedSerial(std::string_view serial) {
  const size_t begin = serial.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const size_t end = serial.find_last_not_of(kBlanks);
  std::string out(serial.substr(begin, end - begin + 1));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void ReplaceReportSerials(TSqlQuery& query, int32_t reportId,
                          const std::vector<TCalculatingSerialNo>& serials) {
  for (const std::string& sql : TDaoSqlite::deleteReportSerials())
    query.ExecSQL(sql, {int64_t{reportId}});
  InsertSerials(query, reportId, serials);
  query.ExecSQL(TDaoSqlite::updateReportSuspectCount(), {int64_t{reportId}});
  query.Open(TDao(query).recentSerialsSpan());
  const int64_t waiting = query.AsInteger(0);
  query.Close();
  if (waiting > kRecentLimit) MergeRecentSerials(query);
}

void MergeRecentSerials(TSqlQuery& query) {
  for (const std::string& sql : TDao(query).mergeRecentSerials()) query.ExecSQL(sql);
}

void CreateSerialIndex(TSqlConnection& connection, const TUpgradeProgress& progress) {
  if (TableExists(connection, "report_serials")) {
    // Numbers stored since the last start join the index while nobody waits for a store.
    connection.Exec(TDao(connection).createRecentSerials());
    connection.Exec(TDaoSqlite::recentSerialsIndex());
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
  AddToLog(llInfo, "TfrrMain.checkDatabaseStructure", "indexing banknote serial numbers");
  connection.Exec(TDaoSqlite::beginTransaction());
  try {
    connection.Exec(TDaoSqlite::createReportSerials());
    connection.Exec(TDaoSqlite::createRecentSerials());
    connection.Exec(TDaoSqlite::recentSerialsIndex());
    FillSerialIndex(connection, progress);
    // Built after the rows are in: sorting once is far faster than growing the index row by row.
    for (const std::string& sql : TDaoSqlite::reportSerialsIndexes()) connection.Exec(sql);
    {
      // The few documents the fast path could not read went through the store's own path.
      TSqlQuery merge(connection);
      MergeRecentSerials(merge);
    }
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
  params.emplace_back(int64_t{search.limit + 1});

  // Both tables are searched, each with its own WHERE so that the big one uses its serial_no
  // index (CROSS JOIN keeps the numbers as the outer loop, never the reports); the newest hits are
  // chosen first, and only they have their document read for the machine number.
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

  TSerialSearchResult result;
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
