/*
 * Keeps received reports on disk as one JSON file each, spread over a list of folders, with
 * FPlaces as the index from key to file or memory copy. The constructor cleans up after the last
 * run and then indexes what it finds; List rescans the folders before it reads the entries in
 * arrival order. Add and Update both store through Write, which falls back to a copy in memory
 * when the disk refuses. An entry leaves the index through MarkDone, or through MarkRejected,
 * which keeps its text under a second suffix within limits tracked per folder in FSetAside. The
 * methods share this state without a lock, so calls on one spool must not overlap.
 */
#include "storage/report_spool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/log.h"
#include "platform/atomic_file.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntrySuffix = ".vkspool";
constexpr const char* kRejectedSuffix = ".rejected";
// The largest uint64_t, 18446744073709551615, has 20 digits. With every order padded to that
// width, sorting the texts gives the same result as sorting the numbers.
constexpr size_t kOrderDigits = 20;

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return text;
}

uint64_t MicrosecondsNow() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string OrderText(uint64_t order) {
  std::string digits = std::to_string(order);
  // A present-day time in microseconds has 16 digits, so 1700000000000000 becomes
  // 00001700000000000000.
  if (digits.size() < kOrderDigits) digits.insert(0, kOrderDigits - digits.size(), '0');
  return digits;
}

// "<order>-<key>.vkspool" -> order and key; false for any other name.
bool ParseEntryName(const std::string& name, std::string& order, std::string& key) {
  if (!name.ends_with(kEntrySuffix)) return false;
  const std::string stem = name.substr(0, name.size() - std::string(kEntrySuffix).size());
  const size_t dash = stem.find('-');
  // The dash must stand at index 20, right after a full-width order, with at least one character
  // behind it. Only the first dash counts, so a key may contain dashes itself.
  if (dash != kOrderDigits || dash + 1 >= stem.size()) return false;
  order = stem.substr(0, dash);
  key = stem.substr(dash + 1);
  // Both outputs are already filled when this check fails, so a caller may use them only after a
  // true result.
  return std::all_of(order.begin(), order.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ".vk-<final>.<pid>-<n>.tmp", the temporary name of an entry (or of an entry set aside) that
// WriteFileAtomically was writing -> "<final>"; empty for any other name.
std::string FinalNameOfTemporary(const std::string& name) {
  if (!name.starts_with(".vk-") || !name.ends_with(".tmp")) return {};
  const std::string inner = name.substr(4);
  const std::string entry = std::string(kEntrySuffix) + ".";
  const std::string aside = std::string(kEntrySuffix) + kRejectedSuffix + ".";
  // The longer suffix has to be tried first: ".vkspool." is also found inside
  // ".vkspool.rejected.", and matching it there would turn an entry set aside back into a waiting
  // one.
  for (const std::string& suffix : {aside, entry}) {
    const size_t at = inner.find(suffix);
    if (at == std::string::npos) continue;
    // The suffix was searched with its closing dot, which is not part of the name:
    // "<order>-<key>.vkspool.12-3.tmp" gives "<order>-<key>.vkspool".
    std::string final = inner.substr(0, at + suffix.size() - 1);
    std::string order, key;
    const std::string stem =
        suffix == aside ? final.substr(0, final.size() - std::string(kRejectedSuffix).size())
                        : final;
    if (ParseEntryName(stem, order, key)) return final;
  }
  return {};
}

}  // namespace

std::string NewSpoolKey() {
#ifndef _WIN32
  static thread_local std::random_device device;
#else
  // MinGW runs thread_local destructors after the thread's emulated TLS block is gone.
  std::random_device device;
#endif
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 4; ++i) {
    // Each draw supplies 32 bits, written as eight hexadecimal digits from the lowest four bits
    // up; four draws make the 32 digits of a key.
    uint32_t v = device();
    for (int k = 0; k < 8; ++k, v >>= 4) key += kHex[v & 0xF];
  }
  return key;
}

fs::path UserSpoolFolder() {
#ifdef _WIN32
  if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
    return fs::path(local) / "VarnelKasjer" / "spool";
  return fs::temp_directory_path() / "VarnelKasjer" / "spool";
#else
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask; it would make the spool depend on
  // the current directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return fs::path(data) / "VarnelKasjer" / "spool";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "VarnelKasjer" / "spool";
  // With no home known the result is an empty path, which the TFileReportSpool constructor drops
  // from its list.
  return {};
#endif
}

// ---------------------------------------------------------------------------------------------

std::string TFileReportSpool::EntryToText(const TSpoolEntry& entry) {
  // The ordered variant writes the members in the order they are assigned here, so the key comes
  // first in the file; the plain json type would sort them by name.
  nlohmann::ordered_json j;
  j["key"] = entry.key;
  j["received"] = entry.received;
  j["userId"] = entry.userId;
  j["confirmed"] = entry.confirmed;
  j["forward"] = entry.forward;
  j["forwarded"] = entry.forwarded;
  j["changes"] = entry.changes;
  j["document"] = entry.document;
  j["rawText"] = entry.rawText;
  // The last three members are written only when they differ from their defaults, and
  // EntryFromText puts the same defaults back when they are absent.
  if (entry.deviceType != 0) j["deviceType"] = entry.deviceType;
  if (!entry.parsed.empty()) j["parsed"] = entry.parsed;
  if (!entry.refusal.empty()) j["refusal"] = entry.refusal;
  // A byte that is not UTF-8 must not cost the report: it becomes U+FFFD.
  return j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Raises on text that is not complete JSON, on a missing key or document, and on a member of the
// wrong type. TidyUp relies on this to tell a finished write from one cut short. The other members
// may be absent and then take the defaults of TSpoolEntry.
TSpoolEntry TFileReportSpool::EntryFromText(const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text);
  TSpoolEntry e;
  e.key = j.at("key").get<std::string>();
  e.received = j.value("received", std::string());
  e.userId = j.value("userId", -1);
  e.confirmed = j.value("confirmed", false);
  e.forward = j.value("forward", true);
  e.forwarded = j.value("forwarded", false);
  e.changes = j.value("changes", std::vector<std::string>());
  e.document = j.at("document").get<std::string>();
  e.rawText = j.value("rawText", std::string());
  e.deviceType = j.value("deviceType", 0);
  e.parsed = j.value("parsed", std::string());
  e.refusal = j.value("refusal", std::string());
  if (e.key.empty()) throw std::runtime_error("spool entry without a key");
  return e;
}

TFileReportSpool::TFileReportSpool(std::vector<fs::path> folders) : FFolders(std::move(folders)) {
  // An empty path joined with a file name would mean the current directory, so such folders are
  // removed before anything uses the list.
  FFolders.erase(std::remove(FFolders.begin(), FFolders.end(), fs::path()), FFolders.end());
  // Has to come before Rescan: an entry still under its temporary name does not parse as an entry,
  // and is indexed only once it has been renamed.
  TidyUp();
  Rescan();
}

void TFileReportSpool::NameOdd(const fs::path& file, const char* why) {
  // List rescans the folders each time, so without this set the same odd file would be logged on
  // each call.
  if (!FNamed.insert(file).second) return;
  AddToLog(llWarning, "TReportSpool.List", "%s: %s, left alone", {file.string(), why});
}

void TFileReportSpool::TidyUp() {
  constexpr const char* kSource = "TReportSpool.TidyUp";
  for (const fs::path& folder : FFolders) {
    std::error_code ec;
    // The names are collected first because the loop below renames and removes files, and whether
    // a running directory iteration notices such changes is unspecified.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (std::error_code rc; it->is_regular_file(rc)) files.push_back(it->path());
    for (const fs::path& file : files) {
      const std::string name = file.filename().string();
      std::error_code rm;
      if (name.starts_with(".probe-")) {
        fs::remove(file, rm);
        continue;
      }
      const std::string final = FinalNameOfTemporary(name);
      if (final.empty()) continue;
      // The write was cut short before its rename: complete, it is the entry; else it never was.
      bool complete = false;
      try {
        // Parsing is the test of completeness: JSON cut off before its closing brace raises, and
        // the file is then removed below.
        EntryFromText(ReadWholeFile(file));
        complete = true;
      } catch (const std::exception&) {
      }
      const fs::path target = folder / final;
      // A file already standing under the final name wins, and the temporary one is removed
      // instead of replacing it.
      if (complete && !fs::exists(target, rm)) {
        fs::rename(file, target, rm);
        if (!rm) AddToLog(llWarning, kSource, "adopted %s as %s", {name, final});
      } else {
        fs::remove(file, rm);
        if (!rm) AddToLog(llInfo, kSource, "removed the unfinished write %s", {name});
      }
    }
    platform::SyncFolder(folder);
  }
}

// Only adds to the index. An entry whose file has disappeared stays in FPlaces until List fails to
// read it.
void TFileReportSpool::Rescan() {
  for (const fs::path& folder : FFolders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::string order, key;
      if (!ParseEntryName(name, order, key)) {
        // Files set aside are expected here and passed over silently; SetAsideOf reads them
        // separately.
        if (!name.ends_with(kRejectedSuffix)) NameOdd(it->path(), "not a spool entry");
        continue;
      }
      // A key already indexed keeps its place, because that place may hold a memory copy newer
      // than the file. If two folders hold the same key, the folder earlier in FFolders wins.
      if (FPlaces.contains(key) || StillUndeleted(it->path())) continue;
      // A FIFO or a device under an entry's name would hold the reading for good.
      if (std::error_code rc; !it->is_regular_file(rc)) {
        NameOdd(it->path(), "not a regular file");
        continue;
      }
      // Only the name is used here; the contents are read by List, so a damaged file does not stop
      // the scan.
      FPlaces[key] = TPlace{order, it->path(), {}, false};
      // Raising the last order to the highest one found makes new entries sort behind those of
      // earlier runs, even if the clock has been set back since.
      FLastOrder = std::max<uint64_t>(FLastOrder, std::strtoull(order.c_str(), nullptr, 10));
    }
  }
}

bool TFileReportSpool::StillUndeleted(const fs::path& file) {
  if (!FUndeleted.contains(file)) return false;
  std::error_code ec;
  fs::remove(file, ec);
  // Removing a file that is already gone is no error for fs::remove, so such a file is simply
  // forgotten here.
  if (ec) return true;
  FUndeleted.erase(file);
  AddToLog(llInfo, "TReportSpool.MarkDone", "removed at last: %s", {file.string()});
  return false;
}

std::string TFileReportSpool::NextOrder() {
  // Takes the clock unless it has not moved past the last order. After 1000, a clock at 998 gives
  // 1001 and a clock at 1005 gives 1005, so orders strictly increase within a run.
  FLastOrder = std::max(FLastOrder + 1, MicrosecondsNow());
  return OrderText(FLastOrder);
}

fs::path TFileReportSpool::ProbeWritableFolder() {
  for (const fs::path& folder : FFolders) {
    try {
      platform::CreatePrivateFolder(folder);
      // A full disk still takes an empty file; the reports need room for their text.
      if (platform::ProbeFolderWrite(folder) == platform::TFolderWrite::kWritable) return folder;
    } catch (const std::exception&) {
      // the next folder may take it
    }
  }
  return {};
}

void TFileReportSpool::Write(TPlace& place, const TSpoolEntry& entry) {
  const std::string text = EntryToText(entry);
  const std::string name = place.order + "-" + entry.key + kEntrySuffix;
  std::string failures;
  // An entry that has a file stays in its folder, so an update never leaves two copies.
  if (!place.file.empty()) {
    try {
      platform::WritePrivateFileAtomically(place.file, text);
      place.memoryNewer = false;
    } catch (const std::exception&) {
      // The file still holds the entry as it was; what is stored must be this version.
      place.memoryCopy = entry;
      place.memoryNewer = true;
      throw;
    }
    return;
  }
  for (const fs::path& folder : FFolders) {
    try {
      platform::CreatePrivateFolder(folder);
      const fs::path file = folder / name;
      platform::WritePrivateFileAtomically(file, text);
      place.file = file;
      place.memoryCopy = {};
      // Logged only when the folder changes, not for each report.
      if (FWritingFolder != folder) {
        FWritingFolder = folder;
        AddToLog(llInfo, "TReportSpool.Add", "received reports are kept in %s", {folder.string()});
      }
      return;
    } catch (const std::exception& e) {
      failures += std::string(failures.empty() ? "" : "; ") + e.what();
    }
  }
  // Clearing it makes WritingFolder report that no folder took the entry, and makes the next
  // successful write to a folder log it again.
  FWritingFolder.clear();
  // place.file is still empty here, so List serves this copy and a later Update goes through all
  // the folders again.
  place.memoryCopy = entry;
  throw std::runtime_error(failures.empty() ? "no spool folder" : failures);
}

TSpoolEntry TFileReportSpool::Add(TSpoolEntry entry) {
  if (entry.key.empty()) entry.key = NewSpoolKey();
  // The order is taken before writing because it is part of the file name.
  TPlace place{NextOrder(), {}, {}, false};
  try {
    Write(place, entry);
  } catch (const std::exception& e) {
    // Kept for this run at least: the database may still take it.
    AddToLog(llError, "TReportSpool.Add", "report kept in memory only: %s", {e.what()});
  }
  // Indexed only after Write, when the place already says whether the entry lives in a file or in
  // memory.
  FPlaces[entry.key] = place;
  return entry;
}

void TFileReportSpool::Update(const TSpoolEntry& entry) {
  auto it = FPlaces.find(entry.key);
  if (it == FPlaces.end()) throw std::runtime_error("spool entry " + entry.key + " is not kept");
  // An entry kept in memory tries the folders again: one may have become writable since.
  Write(it->second, entry);
}

std::vector<TSpoolEntry> TFileReportSpool::List() {
  Rescan();
  std::vector<std::pair<std::string, std::string>> order;  // (order, key)
  for (const auto& [key, place] : FPlaces) order.emplace_back(place.order, key);
  // Pairs compare by order first and by key second, so entries with equal orders still come out in
  // a fixed sequence.
  std::sort(order.begin(), order.end());
  std::vector<TSpoolEntry> entries;
  // Walks the sorted copy, not FPlaces, because MarkRejected below erases from FPlaces during the
  // loop.
  for (const auto& [ord, key] : order) {
    TPlace& place = FPlaces[key];
    if (place.file.empty() || place.memoryNewer) {
      entries.push_back(place.memoryCopy);
      continue;
    }
    try {
      TSpoolEntry e = EntryFromText(ReadWholeFile(place.file));
      // The key in the file name is the one FPlaces is indexed by. If the JSON names another,
      // returning that would leave MarkDone and Update unable to find the entry.
      e.key = key;
      entries.push_back(std::move(e));
    } catch (const std::exception& e) {
      AddToLog(llError, "TReportSpool.List", "spool file %s cannot be read: %s",
               {place.file.string(), e.what()});
      // No reason is passed, so the file is renamed as it is; text that cannot be parsed could not
      // be rewritten with a reason anyway.
      MarkRejected(key);
    }
  }
  return entries;
}

void TFileReportSpool::MarkDone(const std::string& key) {
  auto it = FPlaces.find(key);
  if (it == FPlaces.end()) return;
  // Copied because the erase below destroys the place the iterator refers to.
  const fs::path file = it->second.file;
  FPlaces.erase(it);
  if (file.empty()) return;
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) {
    AddToLog(llError, "TReportSpool.MarkDone", "%s: %s", {file.string(), ec.message()});
    // Without this the next Rescan would find the file, no longer indexed, and list a stored
    // report as waiting again.
    FUndeleted.insert(file);
    return;
  }
  platform::SyncFolder(file.parent_path());
}

void TFileReportSpool::MarkRejected(const std::string& key, const std::string& reason) {
  auto it = FPlaces.find(key);
  if (it == FPlaces.end()) return;
  const TPlace place = it->second;
  FPlaces.erase(it);
  if (place.file.empty()) return;
  fs::path aside = place.file;
  // Appends to the file name without a separator, giving "<order>-<key>.vkspool.rejected" in the
  // same folder, so the rename below stays within one file system.
  aside += kRejectedSuffix;
  const fs::path folder = place.file.parent_path();
  std::error_code sized;
  // If the rewrite with the reason fails, control falls through to the plain rename, which keeps
  // the text but not the reason.
  if (!reason.empty() && SetAsideWithReason(place, aside, reason)) {
    PruneSetAside(folder, aside, fs::file_size(aside, sized));
    return;
  }
  std::error_code ec;
  fs::rename(place.file, aside, ec);
  if (ec) {
    AddToLog(llError, "TReportSpool.MarkRejected", "%s: %s", {place.file.string(), ec.message()});
    return;
  }
  platform::SyncFolder(place.file.parent_path());
  AddPeerLog(llWarning, "TReportSpool.MarkRejected", "set aside: %s", {aside.string()});
  PruneSetAside(folder, aside, fs::file_size(aside, sized));
}

// The reference stays valid while other folders are added, since inserting into a std::map does
// not move its elements.
TFileReportSpool::TSetAside& TFileReportSpool::SetAsideOf(const fs::path& folder) {
  auto known = FSetAside.find(folder);
  if (known != FSetAside.end()) return known->second;
  // Read once; from then on every file set aside here is counted as it comes. Names begin with
  // the order, so they sort oldest first.
  std::vector<std::pair<fs::path, uintmax_t>> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rc;
    if (it->path().filename().string().ends_with(kRejectedSuffix) && it->is_regular_file(rc))
      files.emplace_back(it->path(), it->file_size(rc));
  }
  std::sort(files.begin(), files.end());
  TSetAside list;
  for (auto& [file, size] : files) {
    list.files.emplace_back(file, size);
    list.bytes += size;
  }
  return FSetAside.emplace(folder, std::move(list)).first->second;
}

void TFileReportSpool::PruneSetAside(const fs::path& folder, const fs::path& added,
                                     uintmax_t addedBytes) {
  // Has to be asked before SetAsideOf, which fills the cache. Asked afterwards it would always be
  // true, and a first reading would count the added file twice.
  const bool counted = FSetAside.contains(folder);
  TSetAside& list = SetAsideOf(folder);
  // A first reading of the folder has found the added file already.
  if (counted) {
    list.files.emplace_back(added, addedBytes);
    list.bytes += addedBytes;
  }
  // Stops when both limits hold or nothing is left. With 201 small files one goes; a single file
  // above the byte limit is removed too, even if it was just added.
  while (!list.files.empty() &&
         (list.files.size() > kMaxSetAsideEntries || list.bytes > kMaxSetAsideBytes)) {
    // Bound by value: references into the deque would dangle after pop_front, and both are still
    // needed.
    const auto [oldest, size] = list.files.front();
    list.files.pop_front();
    list.bytes -= size;
    std::error_code rm;
    fs::remove(oldest, rm);
    if (!rm)
      AddPeerLog(llInfo, "TReportSpool.MarkRejected", "oldest set-aside text removed: %s",
                 {oldest.string()});
  }
}

namespace {

// "<order>-<key>.vkspool.rejected" -> key; empty for any other name.
std::string KeyOfSetAside(const fs::path& file) {
  std::string name = file.filename().string();
  if (!name.ends_with(kRejectedSuffix)) return {};
  name.resize(name.size() - std::string(kRejectedSuffix).size());
  std::string order, key;
  // ParseEntryName may fill key even when it returns false, so the key counts only together with
  // its result.
  return ParseEntryName(name, order, key) ? key : std::string();
}

}  // namespace

std::vector<TSpoolEntry> TFileReportSpool::ListSetAside() {
  std::vector<std::pair<fs::path, std::string>> files;  // (file, key), oldest first
  for (const fs::path& folder : FFolders)
    for (const auto& [file, size] : SetAsideOf(folder).files)
      if (std::string key = KeyOfSetAside(file); !key.empty()) files.emplace_back(file, key);
  // Compares file names rather than whole paths, so entries from different folders are merged by
  // order instead of being grouped by folder.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first.filename() < b.first.filename(); });
  std::vector<TSpoolEntry> entries;
  for (const auto& [file, key] : files) {
    TSpoolEntry entry;
    try {
      entry = EntryFromText(ReadWholeFile(file));
    } catch (const std::exception& e) {
      // The failed read assigned nothing, so the other members keep their defaults and the reason
      // tells why the text is missing.
      entry.refusal = std::string("the kept file cannot be read: ") + e.what();
    }
    // Taken from the file name, by which RemoveSetAside looks the entry up, even when the contents
    // could not be read.
    entry.key = key;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The first call for a folder reads it from the disk; later calls use the list that PruneSetAside
// and RemoveSetAside keep up to date.
size_t TFileReportSpool::CountSetAside() {
  size_t count = 0;
  for (const fs::path& folder : FFolders) count += SetAsideOf(folder).files.size();
  return count;
}

bool TFileReportSpool::RemoveSetAside(const std::string& key) {
  for (const fs::path& folder : FFolders) {
    TSetAside& list = SetAsideOf(folder);
    for (auto it = list.files.begin(); it != list.files.end(); ++it) {
      if (KeyOfSetAside(it->first) != key) continue;
      std::error_code ec;
      fs::remove(it->first, ec);
      if (ec) {
        AddToLog(llError, "TReportSpool.RemoveSetAside", "%s: %s",
                 {it->first.string(), ec.message()});
        // The entry stays in the list and in the byte total, so the removal can be tried again.
        return false;
      }
      platform::SyncFolder(folder);
      // The size must be subtracted before the erase, which invalidates the iterator.
      list.bytes -= it->second;
      list.files.erase(it);
      return true;
    }
  }
  return false;
}

bool TFileReportSpool::SetAsideWithReason(const TPlace& place, const fs::path& aside,
                                          const std::string& reason) {
  // The reason goes with the text, so that whoever looks at it later knows what was wrong.
  try {
    // When the last update did not reach the disk, the memory copy is the current version and the
    // file is out of date.
    TSpoolEntry entry =
        place.memoryNewer ? place.memoryCopy : EntryFromText(ReadWholeFile(place.file));
    entry.refusal = reason;
    // The new file is written before the old one is removed, so an interruption between the two
    // leaves both on disk rather than neither.
    platform::WritePrivateFileAtomically(aside, EntryToText(entry));
  } catch (const std::exception& e) {
    AddToLog(llWarning, "TReportSpool.MarkRejected", "%s: %s", {place.file.string(), e.what()});
    return false;
  }
  std::error_code ec;
  fs::remove(place.file, ec);
  // Keeps Rescan from listing the old file as waiting again beside its copy set aside; removal is
  // retried on later scans.
  if (ec) FUndeleted.insert(place.file);
  platform::SyncFolder(place.file.parent_path());
  AddPeerLog(llWarning, "TReportSpool.MarkRejected", "set aside: %s (%s)",
             {aside.string(), reason});
  return true;
}

// Includes entries kept only in memory. The folders are not rescanned here, so a file that
// appeared since the last List is not counted yet.
size_t TFileReportSpool::Count() {
  return FPlaces.size();
}

}  // namespace vk
