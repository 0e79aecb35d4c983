// The spool of received reports: every report is written here durably before anything else is
// done with it, and leaves only once the database has committed it. It knows nothing of SQLite,
// so the same spool can serve as the outbox of a remote database.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vk {

// One received report waiting to be stored.
struct TSpoolEntry {
  // A random key given by Add; the stored report row remembers it, so storing an entry twice
  // (after a commit whose answer was lost) is recognised.
  std::string key;
  // When the report was received (local time, "YYYY-MM-DD hh:mm:ss").
  std::string received;
  // The text as the machine printed it, and the document to store: the parser's document, or
  // the stored form of the report once the cashier confirmed the editor. The text is kept
  // before it is parsed: an entry without a document still waits for its parser.
  std::string rawText;
  std::string document;
  // The device type whose parser reads rawText (0: unknown).
  int deviceType = 0;
  // The parser's document once document holds the cashier's version: the integrations get the
  // report as the parser read it, not the corrections.
  std::string parsed;
  // The editor's change lines; empty for a report stored without the editor.
  std::vector<std::string> changes;
  // The user logged in when the report was received (-1: nobody).
  int32_t userId = -1;
  // False while the report editor has not been confirmed for it; such an entry is never stored
  // (nor forwarded) before a person confirms it, also when the program ended with its editor
  // open: it is opened again at the next login.
  bool confirmed = false;
  // Whether the stored report is passed on to the integrations (a received report), or not
  // (a correction of a stored report).
  bool forward = true;
  // The integrations have had the report already: it was kept in the outbox while the database
  // could not be reached, and passed on then. Storing it later does not pass it on again.
  bool forwarded = false;
  // Why the report can never be stored, once it has been set aside; empty while it waits.
  std::string refusal;

  // Whether storing the entry passes the report on to the integrations.
  bool ForwardWhenStored() const { return forward && !forwarded; }
  // What the integrations get: the parser's document.
  const std::string& ForwardedDocument() const { return parsed.empty() ? document : parsed; }
};

// Where entries wait: add, list in order, mark done, count.
class IReportSpool {
 public:
  virtual ~IReportSpool() = default;
  // Keeps the entry durably (it has reached the disk when Add returns) and returns it with its
  // key. An entry the disk refuses is kept as well as the spool can (logged), never dropped.
  virtual TSpoolEntry Add(TSpoolEntry entry) = 0;
  // Replaces a kept entry (same key, same place in the order). Raises like Add.
  virtual void Update(const TSpoolEntry& entry) = 0;
  // Every waiting entry, oldest first.
  virtual std::vector<TSpoolEntry> List() = 0;
  // The entry has been stored: it goes. Unknown keys are ignored.
  virtual void MarkDone(const std::string& key) = 0;
  // The entry can never be stored (the report itself is refused, for reason): it is set aside
  // with its reason, kept for a person to look at, and no longer waits.
  virtual void MarkRejected(const std::string& key, const std::string& reason = {}) = 0;
  virtual size_t Count() = 0;

  // The entries set aside and still kept, oldest first, each with its reason; one whose file
  // cannot be read has only its key and, as its reason, why.
  virtual std::vector<TSpoolEntry> ListSetAside() { return {}; }
  virtual size_t CountSetAside() { return 0; }
  // A person has decided: the set-aside entry of key goes for good. False when it was not kept
  // (or could not be removed, logged).
  virtual bool RemoveSetAside(const std::string& key) { return false; }
};

// A spool of one file per report ("<order>-<key>.vkspool", JSON). One file per report rather
// than a journal: adding is one durable write, removing one unlink, nothing ever needs
// compacting, and a damaged file costs one report, not the ones behind it.
//
// Entries go into the first of the folders that takes them (the data folder's spool first, a
// per-user folder when that cannot be written); List reads them all. An entry no folder takes is
// kept in memory for this run, so it is still stored when the database comes back.
class TFileReportSpool : public IReportSpool {
 public:
  explicit TFileReportSpool(std::vector<std::filesystem::path> folders);

  TSpoolEntry Add(TSpoolEntry entry) override;
  void Update(const TSpoolEntry& entry) override;
  std::vector<TSpoolEntry> List() override;
  void MarkDone(const std::string& key) override;
  void MarkRejected(const std::string& key, const std::string& reason = {}) override;
  size_t Count() override;
  std::vector<TSpoolEntry> ListSetAside() override;
  size_t CountSetAside() override;
  bool RemoveSetAside(const std::string& key) override;

  // The folder new entries went into last, empty when none took them (or before the first).
  const std::filesystem::path& WritingFolder() const { return FWritingFolder; }
  // The first folder that can be written into now (created 0700 when missing); empty when none.
  std::filesystem::path ProbeWritableFolder();

  // Entry file contents, both ways (raise on a malformed file).
  static std::string EntryToText(const TSpoolEntry& entry);
  static TSpoolEntry EntryFromText(const std::string& text);

 private:
  struct TPlace {
    std::string order;           // sorts in arrival order
    std::filesystem::path file;  // empty: kept in memory only
    TSpoolEntry memoryCopy;      // for entries without a file, or newer than their file
    bool memoryNewer = false;    // an update the disk refused: the file is out of date
  };

  void Write(TPlace& place, const TSpoolEntry& entry);
  std::string NextOrder();
  void Rescan();
  // The first look at the folders: complete entries left under their temporary names are
  // adopted, incomplete ones and probe files removed.
  void TidyUp();
  // Logs a file of the folders that is no entry, once per run.
  void NameOdd(const std::filesystem::path& file, const char* why);
  // Removes the files of stored entries that could not be removed before; true for a file that
  // is still there.
  bool StillUndeleted(const std::filesystem::path& file);
  // MarkRejected's writing of the entry with its reason beside the file; false when that failed
  // (the file is then set aside as it is).
  bool SetAsideWithReason(const TPlace& place, const std::filesystem::path& aside,
                          const std::string& reason);
  struct TSetAside;
  // The set-aside entries of folder, read from the disk the first time it is asked for.
  TSetAside& SetAsideOf(const std::filesystem::path& folder);
  // Counts added (of addedBytes) among the set-aside entries of folder and removes the oldest
  // beyond the bounds above.
  void PruneSetAside(const std::filesystem::path& folder, const std::filesystem::path& added,
                     uintmax_t addedBytes);

  std::vector<std::filesystem::path> FFolders;
  // Files of stored entries whose removal failed: never listed again in this run, removed as
  // soon as the disk lets it (and at the next start recognised by their committed key).
  std::set<std::filesystem::path> FUndeleted;
  std::set<std::filesystem::path> FNamed;
  // The set-aside entries of each folder looked at so far, oldest first, with their sizes.
  struct TSetAside {
    std::deque<std::pair<std::filesystem::path, uintmax_t>> files;
    uintmax_t bytes = 0;
  };
  std::map<std::filesystem::path, TSetAside> FSetAside;
  std::filesystem::path FWritingFolder;
  // key -> where the entry is.
  std::map<std::string, TPlace> FPlaces;
  uint64_t FLastOrder = 0;
};

// The set-aside entries a spool folder keeps at most: the newest kMaxSetAsideEntries, and of those
// no more than kMaxSetAsideBytes together; the oldest go first.
inline constexpr size_t kMaxSetAsideEntries = 200;
inline constexpr uintmax_t kMaxSetAsideBytes = 20 * 1024 * 1024;

// The per-user folder the spool falls back to: "VarnelKasjer/spool" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share; %LOCALAPPDATA% on Windows).
std::filesystem::path UserSpoolFolder();

// A fresh random key (32 hexadecimal digits).
std::string NewSpoolKey();

}  // namespace vk
