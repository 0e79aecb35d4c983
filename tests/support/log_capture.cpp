/*
 * Collects log entries through an observer into a list guarded by a mutex; the queries return
 * copies or a yes or no, never a reference into a list that may still grow. TTestLog opens a log
 * of its own first, then captures it, and undoes both in reverse order.
 */
#include "support/log_capture.h"

#include <stdexcept>

#include "support/wait_until.h"

namespace vk::test {

TLogCapture::TLogCapture(size_t maxEntries, size_t maxLength)
    : FMaxEntries(maxEntries), FMaxLength(maxLength) {
  // A fresh budget for the entries that the line and peers cause: what earlier tests of the
  // same program logged must not leave this test's own entries out.
  SetPeerLogBudget(TPeerLogBudget{});
  FId = AddLogObserver([this](int level, const std::string& text) {
    std::lock_guard lock(FMutex);
    // The earliest entries are the ones kept: with a limit of 2, the third is dropped until Clear
    // makes room.
    if (FEntries.size() < FMaxEntries) FEntries.push_back({level, text.substr(0, FMaxLength)});
  });
}

TLogCapture::~TLogCapture() {
  // The observer holds this, so it is removed before the members it writes to are destroyed.
  RemoveLogObserver(FId);
}

std::vector<TLogEntry> TLogCapture::Entries() const {
  std::lock_guard lock(FMutex);
  return FEntries;
}

std::vector<TLogEntry> TLogCapture::Entries(int level) const {
  std::lock_guard lock(FMutex);
  std::vector<TLogEntry> out;
  for (const TLogEntry& e : FEntries) {
    if (e.level == level) out.push_back(e);
  }
  return out;
}

std::vector<std::string> TLogCapture::Texts(int level) const {
  std::lock_guard lock(FMutex);
  std::vector<std::string> out;
  for (const TLogEntry& e : FEntries) {
    if (e.level == level) out.push_back(e.text);
  }
  return out;
}

std::vector<std::string> TLogCapture::WithPrefix(int level, std::string_view prefix) const {
  std::lock_guard lock(FMutex);
  std::vector<std::string> out;
  for (const TLogEntry& e : FEntries) {
    if (e.level == level && e.text.starts_with(prefix)) out.push_back(e.text);
  }
  return out;
}

bool TLogCapture::Has(int level, std::string_view text) const {
  return Any([&](const TLogEntry& e) { return e.level == level && e.text == text; });
}

bool TLogCapture::HasPrefix(int level, std::string_view prefix) const {
  return Any([&](const TLogEntry& e) { return e.level == level && e.text.starts_with(prefix); });
}

bool TLogCapture::HasPart(int level, std::string_view part) const {
  return Any([&](const TLogEntry& e) {
    return e.level == level && e.text.find(part) != std::string::npos;
  });
}

bool TLogCapture::Mentions(std::string_view part) const {
  return Any([&](const TLogEntry& e) { return e.text.find(part) != std::string::npos; });
}

bool TLogCapture::WaitFor(int level, std::string_view text, std::chrono::milliseconds limit) const {
  // FMutex must not be held here: Has locks it on each try, and it is not recursive.
  return WaitUntil([&] { return Has(level, text); }, limit);
}

void TLogCapture::Clear() {
  std::lock_guard lock(FMutex);
  FEntries.clear();
}

TTestLog::TTestLog(bool debug) {
  const std::filesystem::path program = FDir.path() / "varnel";
  if (debug) WriteFileBytes(program.string() + ".DEBUG", "");
  // A throw here skips the destructor, so CloseLog is not called, but FDir is still destroyed.
  if (!OpenLog(program)) throw std::runtime_error("the test log cannot be opened");
  FCapture.emplace();
}

TTestLog::~TTestLog() {
  // Capturing ends while the log is still open; FDir, a member, goes only after this body, when
  // the log is closed.
  FCapture.reset();
  CloseLog();
}

}  // namespace vk::test
