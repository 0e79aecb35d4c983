// The log entries written while a test runs, as the log's observers see them (the text without
// time stamp and tag), for checking what was logged; one capture serves every suite.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace vk::test {

struct TLogEntry {
  int level;
  std::string text;
};

class TLogCapture {
 public:
  // At most maxEntries entries are kept, each cut to maxLength bytes, so a test that floods the
  // log keeps its memory bounded. The budget of AddPeerLog starts anew (the default one).
  explicit TLogCapture(size_t maxEntries = std::numeric_limits<size_t>::max(),
                       size_t maxLength = std::string::npos);
  ~TLogCapture();
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<TLogEntry> Entries() const;
  std::vector<TLogEntry> Entries(int level) const;
  // The texts of one level, in the order they were written.
  std::vector<std::string> Texts(int level) const;
  std::vector<std::string> Errors() const { return Texts(llError); }
  std::vector<std::string> Warnings() const { return Texts(llWarning); }
  // The texts of one level that start with prefix.
  std::vector<std::string> WithPrefix(int level, std::string_view prefix) const;

  // Whether an entry of the level has exactly this text, starts with prefix or holds part.
  bool Has(int level, std::string_view text) const;
  bool HasPrefix(int level, std::string_view prefix) const;
  bool HasPart(int level, std::string_view part) const;
  // Whether an entry of any level holds part.
  bool Mentions(std::string_view part) const;
  // Waits until an entry of the level has exactly this text; false when none came in time.
  bool WaitFor(int level, std::string_view text,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  void Clear();

 private:
  template <typename Pred>
  bool Any(Pred pred) const {
    std::lock_guard lock(FMutex);
    for (const TLogEntry& e : FEntries) {
      if (pred(e)) return true;
    }
    return false;
  }

  const size_t FMaxEntries;
  const size_t FMaxLength;
  mutable std::mutex FMutex;
  std::vector<TLogEntry> FEntries;
  int FId = 0;
};

// A day log of its own for a test: opened for a program in a temporary folder, with the debug
// switch on when asked, and captured; closed again with the object.
class TTestLog {
 public:
  explicit TTestLog(bool debug);
  ~TTestLog();
  TTestLog(const TTestLog&) = delete;
  TTestLog& operator=(const TTestLog&) = delete;

  TLogCapture& Capture() { return *FCapture; }

 private:
  TempDir FDir;
  std::optional<TLogCapture> FCapture;
};

}  // namespace vk::test
