// The list of suspect banknotes (table suspect_serials: stolen, counterfeit or otherwise wanted
// notes): entries added by hand or imported from a text file, and the check of a report's
// numbers against it. The numbers are also kept in memory, so that the check of a received
// report never waits for the database, nor is skipped when the database is busy.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/calculating.h"
#include "storage/sql.h"

namespace vk {

struct TSuspectEntry {
  std::string serialNo;
  std::string currency;
  std::string denom;
  std::string note;
  std::string dateAdded;  // filled when read back
  std::string addedBy;    // the user's name, filled when read back; empty when added by the tool
};

// A line of an imported file that was skipped.
struct TImportError {
  int line = 0;
  std::string message;
};

struct TImportResult {
  int added = 0;
  int duplicates = 0;  // already on the list, or twice in the file
  std::vector<TImportError> errors;
};

// A banknote number: 4 to 24 letters and digits once normalised.
bool IsValidSerialNo(std::string_view normalized);

// The text of an imported file: UTF-8 after a byte-order mark (or when the bytes are valid
// UTF-8 holding more than ASCII), Windows-1250 otherwise.
std::string DecodeImportText(std::string_view bytes);

class TSuspectList {
 public:
  explicit TSuspectList(TSqlConnection& connection) : FConnection(connection) {}

  // Reads the numbers into memory anew (at start, and to see entries another program added).
  // Raises ESqlError; the numbers held before stay. Done by the first call that needs them when
  // never done before.
  void Load();

  // Every entry, ordered by number.
  std::vector<TSuspectEntry> List() const;
  int64_t Count() const;
  // Raises std::invalid_argument for a number that is not valid or already on the list.
  void Add(const TSuspectEntry& entry, int32_t userId);
  // False when the number was not on the list.
  bool Remove(const std::string& serialNo);

  // One number a line, optionally followed by currency, denomination and note, separated by ";",
  // "," or a tab; an optional header line. Bad lines are skipped and reported; the good ones go
  // in in one transaction, so a database error adds none (raised as ESqlError).
  TImportResult ImportText(std::string_view bytes, int32_t userId);
  // Raises std::runtime_error when the file cannot be read.
  TImportResult ImportFile(const std::filesystem::path& file, int32_t userId);

  // For each of the report's numbers, whether it is on the list (same order). Once loaded, from
  // memory only; safe from any thread.
  std::vector<bool> Match(const std::vector<TCalculatingSerialNo>& serials);

 private:
  // A number of up to 24 letters and digits packed into 16 bytes, so that ten million notes
  // take 160 MB.
  using TKey = std::array<uint64_t, 2>;
  void EnsureLoaded();
  void Remember(const std::string& serial);
  void Forget(const std::string& serial);

  TSqlConnection& FConnection;
  std::mutex FMutex;  // guards the numbers in memory
  bool FLoaded = false;
  std::vector<TKey> FKeys;                 // sorted
  std::unordered_set<std::string> FOther;  // numbers that do not pack (from older databases)
};

// userId value for entries added without a logged-in user.
inline constexpr int32_t kSuspectNoUser = -1;

}  // namespace vk
