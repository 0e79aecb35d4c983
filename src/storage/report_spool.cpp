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
  if (digits.size() < kOrderDigits) digits.insert(0, kOrderDigits - digits.size(), '0');
  return digits;
}

// "<order>-<key>.vkspool" -> order and key; false for any other name.
bool ParseEntryName(const std::string& name, std::string& order, std::string& key) {
  if (!name.ends_with(kEntrySuffix)) return false;
  const std::string stem = name.substr(0, name.size() - std::string(kEntrySuffix).size());
  const size_t dash = stem.find('-');
  if (dash != kOrderDigits || dash + 1 >= stem.size()) return false;
  order = stem.substr(0, dash);
  key = stem.substr(dash + 1);
  return std::all_of(order.begin(), order.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return fs::path(data) / "VarnelKasjer" / "spool";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "VarnelKasjer" / "spool";
  return {};
#endif
}

// ---------------------------------------------------------------------------------------------

std::string TFileReportSpool::EntryToText(const TSpoolEntry& entry) {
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
  // A byte that is not UTF-8 must not cost the report: it becomes U+FFFD.
  return j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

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
  if (e.key.empty()) throw std::runtime_error("spool entry without a key");
  return e;
}

TFileReportSpool::TFileReportSpool(std::vector<fs::path> folders) : FFolders(std::move(folders)) {
  FFolders.erase(std::remove(FFolders.begin(), FFolders.end(), fs::path()), FFolders.end());
  Rescan();
}

void TFileReportSpool::Rescan() {
  for (const fs::path& folder : FFolders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::string order, key;
      if (!ParseEntryName(name, order, key)) continue;
      if (FPlaces.contains(key)) continue;
      FPlaces[key] = TPlace{order, it->path(), {}, false};
      FLastOrder = std::max<uint64_t>(FLastOrder, std::strtoull(order.c_str(), nullptr, 10));
    }
  }
}

std::string TFileReportSpool::NextOrder() {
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
      if (FWritingFolder != folder) {
        FWritingFolder = folder;
        AddToLog(llInfo, "TReportSpool.Add", "received reports are kept in %s", {folder.string()});
      }
      return;
    } catch (const std::exception& e) {
      failures += std::string(failures.empty() ? "" : "; ") + e.what();
    }
  }
  FWritingFolder.clear();
  place.memoryCopy = entry;
  throw std::runtime_error(failures.empty() ? "no spool folder" : failures);
}

TSpoolEntry TFileReportSpool::Add(TSpoolEntry entry) {
  if (entry.key.empty()) entry.key = NewSpoolKey();
  TPlace place{NextOrder(), {}, {}, false};
  try {
    Write(place, entry);
  } catch (const std::exception& e) {
    // Kept for this run at least: the database may still take it.
    AddToLog(llError, "TReportSpool.Add", "report kept in memory only: %s", {e.what()});
  }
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
  std::sort(order.begin(), order.end());
  std::vector<TSpoolEntry> entries;
  for (const auto& [ord, key] : order) {
    TPlace& place = FPlaces[key];
    if (place.file.empty() || place.memoryNewer) {
      entries.push_back(place.memoryCopy);
      continue;
    }
    try {
      TSpoolEntry e = EntryFromText(ReadWholeFile(place.file));
      e.key = key;
      entries.push_back(std::move(e));
    } catch (const std::exception& e) {
      AddToLog(llError, "TReportSpool.List", "spool file %s cannot be read: %s",
               {place.file.string(), e.what()});
      MarkRejected(key);
    }
  }
  return entries;
}

void TFileReportSpool::MarkDone(const std::string& key) {
  auto it = FPlaces.find(key);
  if (it == FPlaces.end()) return;
  const fs::path file = it->second.file;
  FPlaces.erase(it);
  if (file.empty()) return;
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) {
    AddToLog(llError, "TReportSpool.MarkDone", "%s: %s", {file.string(), ec.message()});
    return;
  }
  platform::SyncFolder(file.parent_path());
}

void TFileReportSpool::MarkRejected(const std::string& key) {
  auto it = FPlaces.find(key);
  if (it == FPlaces.end()) return;
  const fs::path file = it->second.file;
  FPlaces.erase(it);
  if (file.empty()) return;
  fs::path aside = file;
  aside += kRejectedSuffix;
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) {
    AddToLog(llError, "TReportSpool.MarkRejected", "%s: %s", {file.string(), ec.message()});
    return;
  }
  platform::SyncFolder(file.parent_path());
  AddToLog(llWarning, "TReportSpool.MarkRejected", "set aside: %s", {aside.string()});
}

size_t TFileReportSpool::Count() {
  return FPlaces.size();
}

}  // namespace vk
