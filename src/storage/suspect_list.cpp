/*
 * Keeps the table of suspect numbers and a copy of those numbers in memory in step. Input from a
 * user or a file is normalised and checked before it is inserted; once the database has taken a
 * change, the copy follows through Remember, Forget or a fresh Load. Match answers from the copy,
 * loading it first when that has not been done. Numbers that pack into two 64-bit words sit in a
 * sorted vector, the others in a set, and FMutex guards both.
 */
#include "storage/suspect_list.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "base/ascii_case.h"
#include "base/codepage.h"
#include "base/format.h"
#include "base/text_utf.h"
#include "storage/dao_sqlite.h"
#include "storage/db_time.h"
#include "storage/serial_index.h"

namespace vk {

namespace {

constexpr size_t kMinSerialChars = 4;
constexpr size_t kMaxSerialChars = 24;

std::string Trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// Gives one to four trimmed fields, so f[0] exists even for a line without separators.
// "AB1234567;PLN;100;seen;twice" gives "AB1234567", "PLN", "100" and the note "seen;twice".
std::vector<std::string> SplitFields(const std::string& line) {
  // The first separator found decides for the line: ";" (what the program's own exports
  // write), else a tab, else ",".
  char separator = ';';
  if (line.find(';') == std::string::npos) {
    separator = line.find('\t') != std::string::npos ? '\t' : ',';
  }
  std::vector<std::string> fields;
  size_t start = 0;
  // Number, currency, denomination; the note keeps any further separators.
  while (fields.size() < 3) {
    const size_t at = line.find(separator, start);
    if (at == std::string::npos) break;
    fields.push_back(Trimmed(std::string_view(line).substr(start, at - start)));
    start = at + 1;
  }
  fields.push_back(Trimmed(std::string_view(line).substr(start)));
  return fields;
}

bool IsHeaderField(const std::string& field) {
  const std::string lower = LowerAscii(field);
  return lower.starts_with("numer") || lower == "nr" || lower == "serial" || lower == "serial_no" ||
         lower == "sn" || lower == "waluta";
}

// Digits only, nine at most. An empty text is refused here, so RowProblem lets a missing
// denomination through before it asks.
bool IsDenomination(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The reason a row cannot be added; empty when it can.
std::string RowProblem(const TSuspectEntry& e) {
  if (e.serialNo.empty()) return "brak numeru seryjnego";
  if (!IsValidSerialNo(e.serialNo)) return Format("niepoprawny numer seryjny \"%s\"", {e.serialNo});
  if (!e.denom.empty() && !IsDenomination(e.denom))
    return Format("niepoprawny nominał \"%s\"", {e.denom});
  return {};
}

// A negative id is stored as NULL; the LEFT JOIN in List then finds no user and the name comes
// back empty.
TSqlValue UserValue(int32_t userId) {
  if (userId < 0) return nullptr;
  return int64_t{userId};
}

void Insert(TSqlQuery& q, const TSuspectEntry& e, int32_t userId, const std::string& now) {
  q.ExecSQL(
      "INSERT INTO suspect_serials (serial_no, currency, denom, note, dt_add, id_user) "
      "VALUES (:serial, :currency, :denom, :note, :dt, :id_user)",
      {e.serialNo, NormalizedSerial(e.currency), e.denom, e.note, now, UserValue(userId)});
}

bool Exists(TSqlQuery& q, const std::string& serial) {
  q.Open("SELECT COUNT(*) FROM suspect_serials WHERE serial_no = :serial", {serial});
  const bool found = q.AsInteger(0) > 0;
  q.Close();
  return found;
}

constexpr uint64_t kBase = 37;        // 0 after the end of the number, 1..36 for 0-9 and A-Z
constexpr size_t kCharsPerWord = 12;  // 37^12 < 2^64

std::optional<uint64_t> Digit(char c) {
  if (c >= '0' && c <= '9') return 1 + static_cast<uint64_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return 11 + static_cast<uint64_t>(c - 'A');
  return std::nullopt;
}

// Two numbers pack to the same key only when they are the same.
template <class TKey>
std::optional<TKey> Pack(std::string_view serial) {
  if (serial.empty() || serial.size() > 2 * kCharsPerWord) return std::nullopt;
  TKey key{};
  // Runs over all 24 positions, not just the length of the number, so that a short one is padded
  // with zeros. "A1" gives 11 * 37 + 2 = 409 and then ten more factors of 37, while "A10" puts a 1
  // in the third place and so differs.
  for (size_t i = 0; i < 2 * kCharsPerWord; ++i) {
    uint64_t d = 0;
    if (i < serial.size()) {
      const auto digit = Digit(serial[i]);
      if (!digit) return std::nullopt;
      d = *digit;
    }
    uint64_t& word = key[i / kCharsPerWord];
    word = word * kBase + d;
  }
  return key;
}

}  // namespace

void TSuspectList::Load() {
  std::vector<TKey> keys;
  std::unordered_set<std::string> other;
  TSqlQuery q(FConnection);
  for (q.Open("SELECT serial_no FROM suspect_serials"); !q.Eof(); q.Next()) {
    const std::string serial = NormalizedSerial(q.AsString(0));
    if (const auto key = Pack<TKey>(serial))
      keys.push_back(*key);
    else
      other.insert(serial);
  }
  // The binary searches need sorted keys. Rows that differ only before normalisation give the same
  // key, and dropping the repeats lets Forget erase a single element.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // The lock is taken only for the exchange, so a Match on another thread is not held up while the
  // query runs.
  std::lock_guard lock(FMutex);
  FKeys = std::move(keys);
  FOther = std::move(other);
  FLoaded = true;
}

void TSuspectList::EnsureLoaded() {
  {
    // The lock must be released before Load, which takes the same non-recursive mutex itself.
    std::lock_guard lock(FMutex);
    if (FLoaded) return;
  }
  Load();
}

void TSuspectList::Remember(const std::string& serial) {
  std::lock_guard lock(FMutex);
  if (const auto key = Pack<TKey>(serial)) {
    // Inserting at the lower bound keeps the vector sorted without a new sort. A key already there
    // is left alone, so remembering a number twice does no harm.
    const auto at = std::lower_bound(FKeys.begin(), FKeys.end(), *key);
    if (at == FKeys.end() || *at != *key) FKeys.insert(at, *key);
  } else {
    FOther.insert(serial);
  }
}

void TSuspectList::Forget(const std::string& serial) {
  std::lock_guard lock(FMutex);
  if (const auto key = Pack<TKey>(serial)) {
    const auto at = std::lower_bound(FKeys.begin(), FKeys.end(), *key);
    if (at != FKeys.end() && *at == *key) FKeys.erase(at);
  } else {
    FOther.erase(serial);
  }
}

// Expects the normalised form: a lower-case letter or a space makes the number invalid. The upper
// limit of 24 equals what Pack can hold, so a number accepted here always packs.
bool IsValidSerialNo(std::string_view normalized) {
  if (normalized.size() < kMinSerialChars || normalized.size() > kMaxSerialChars) return false;
  for (char c : normalized) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

std::string DecodeImportText(std::string_view bytes) {
  // The mark is dropped even when the bytes after it turn out not to be UTF-8 and are read as
  // Windows-1250.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    return IsValidUtf8(bytes) ? std::string(bytes) : DecodeCp1250(bytes);
  }
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Polish letters in Windows-1250 almost never form valid UTF-8 sequences.
  if (!ascii && IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCp1250(bytes);
}

std::vector<TSuspectEntry> TSuspectList::List() const {
  std::vector<TSuspectEntry> entries;
  TSqlQuery q(FConnection);
  // format() is PostgreSQL's printf(); both print NULL as nothing.
  const char* print = q.Connection().IsPostgres() ? "format" : "printf";
  for (q.Open(std::string("SELECT s.serial_no, s.currency, s.denom, s.note, s.dt_add, "
                          "CASE WHEN u.id IS NULL THEN '' ELSE ") +
              print +
              "('%s %s', u.name, u.surname) END FROM "
              "suspect_serials s "
              "LEFT JOIN users u ON u.id = s.id_user ORDER BY s.serial_no");
       !q.Eof(); q.Next()) {
    // The values fill TSuspectEntry by position, so the order of the selected columns must stay
    // that of its members.
    entries.push_back(
        {q.AsString(0), q.AsString(1), q.AsString(2), q.AsString(3), q.AsString(4), q.AsString(5)});
  }
  return entries;
}

int64_t TSuspectList::Count() const {
  TSqlQuery q(FConnection);
  q.Open("SELECT COUNT(*) FROM suspect_serials");
  return q.AsInteger(0);
}

void TSuspectList::Add(const TSuspectEntry& entry, int32_t userId) {
  TSuspectEntry e = entry;
  e.serialNo = NormalizedSerial(e.serialNo);
  e.denom = Trimmed(e.denom);
  e.note = Trimmed(e.note);
  if (const std::string problem = RowProblem(e); !problem.empty())
    throw std::invalid_argument(problem);
  // Loading comes before the insert, so that a failure to read the list is raised while the table
  // is still unchanged.
  EnsureLoaded();
  TSqlQuery q(FConnection);
  if (Exists(q, e.serialNo))
    throw std::invalid_argument(Format("numer %s jest już na liście", {e.serialNo}));
  Insert(q, e, userId, DbDateTimeNow());
  // Reached only when the insert has not thrown, so the copy never gains a number the database
  // refused.
  Remember(e.serialNo);
}

bool TSuspectList::Remove(const std::string& serialNo) {
  TSqlQuery q(FConnection);
  const std::string serial = NormalizedSerial(serialNo);
  if (!Exists(q, serial)) return false;
  q.ExecSQL("DELETE FROM suspect_serials WHERE serial_no = :serial", {serial});
  // If the list has not been loaded yet this finds nothing to erase, and the later Load reads a
  // table that no longer has the row.
  Forget(serial);
  return true;
}

// Works in two passes: the whole text is parsed and checked first, and only then does a
// transaction begin, so bad lines cost no database work.
TImportResult TSuspectList::ImportText(std::string_view bytes, int32_t userId) {
  const std::string text = DecodeImportText(bytes);
  TImportResult result;
  std::vector<TSuspectEntry> rows;
  std::unordered_set<std::string> inFile;
  int lineNo = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(std::string_view(text).substr(start, end - start));
    start = end + 1;
    // Counted before blank lines are skipped, so that the reported line numbers match those of the
    // file.
    ++lineNo;
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitFields(line);
    if (lineNo == 1 && IsHeaderField(f[0])) continue;
    TSuspectEntry e;
    e.serialNo = NormalizedSerial(f[0]);
    if (f.size() > 1) e.currency = f[1];
    if (f.size() > 2) e.denom = f[2];
    if (f.size() > 3) e.note = f[3];
    if (const std::string problem = RowProblem(e); !problem.empty()) {
      result.errors.push_back({lineNo, problem});
      continue;
    }
    // The first line with a number wins; a later one is only counted, even when its currency or
    // note differs.
    if (!inFile.insert(e.serialNo).second) {
      ++result.duplicates;
      continue;
    }
    rows.push_back(std::move(e));
  }

  TSqlQuery q(FConnection);
  // One time for the whole import, so its rows all carry the same date.
  const std::string now = DbDateTimeNow();
  FConnection.Exec(TDaoSqlite::beginTransaction());
  try {
    for (const TSuspectEntry& e : rows) {
      if (Exists(q, e.serialNo)) {
        ++result.duplicates;
        continue;
      }
      Insert(q, e, userId, now);
      ++result.added;
    }
    FConnection.Exec(TDaoSqlite::commitTransaction());
  } catch (...) {
    q.Close();
    // The rollback is sent only while a transaction is still open, since a failed statement or
    // commit may have ended it already. Numbers in memory have not been touched at this point.
    if (FConnection.InTransaction()) FConnection.Exec(TDaoSqlite::rollbackTransaction());
    throw;
  }
  q.Close();
  // Read anew, which also brings in what another program added meanwhile; should that fail,
  // what this import added is known all the same.
  try {
    Load();
  } catch (const std::exception&) {
    // Goes over all parsed rows, including those found in the table already; Remember ignores the
    // ones it holds.
    for (const TSuspectEntry& e : rows) Remember(e.serialNo);
  }
  return result;
}

TImportResult TSuspectList::ImportFile(const std::filesystem::path& file, int32_t userId) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(Format("Nie można otworzyć pliku \"%s\"", {file.string()}));
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reaching the end of the file does not set badbit, so this catches only a real read error and
  // keeps a partly read file from being imported.
  if (in.bad())
    throw std::runtime_error(Format("Nie można odczytać pliku \"%s\"", {file.string()}));
  return ImportText(bytes, userId);
}

std::vector<bool> TSuspectList::Match(const std::vector<TCalculatingSerialNo>& serials) {
  std::vector<bool> marks(serials.size(), false);
  if (serials.empty()) return marks;
  EnsureLoaded();
  // Held for the whole pass, so that all marks of one report come from the same state of the list.
  std::lock_guard lock(FMutex);
  for (size_t i = 0; i < serials.size(); ++i) {
    // The same normalisation as in Load and Add; without it a number written differently in the
    // report would miss its entry.
    const std::string serial = NormalizedSerial(serials[i].serialNo);
    if (const auto key = Pack<TKey>(serial))
      marks[i] = std::binary_search(FKeys.begin(), FKeys.end(), *key);
    else
      marks[i] = FOther.count(serial) > 0;
  }
  return marks;
}

}  // namespace vk
