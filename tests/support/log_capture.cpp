/*
 * Collects log entries through an observer that is registered for as long as the capture lives.
 * The observer and the readers share one list under FMutex, so a test can read while other threads
 * log. Readers get copies or a yes/no answer from Any, which takes the lock itself; the mutex is
 * not recursive, so no method may call Any while holding it.
 */
#include "support/log_capture.h"

#include <thread>

namespace vk::test {

TLogCapture::TLogCapture(size_t maxEntries, size_t maxLength)
    : FMaxEntries(maxEntries), FMaxLength(maxLength) {
  FId = AddLogObserver([this](int level, const std::string& text) {
    std::lock_guard lock(FMutex);
    // Once the list is full, new entries are dropped and the oldest stay, until Clear makes room.
    // With maxLength 5, "timeout" is kept as "timeo", so Has finds only the cut text.
    if (FEntries.size() < FMaxEntries) FEntries.push_back({level, text.substr(0, FMaxLength)});
  });
}

TLogCapture::~TLogCapture() {
  // The observer holds this, so it goes before the members it writes to.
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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Has(level, text)) {
    // Tested after Has, so text already captured succeeds even with a zero limit. The lock is free
    // during the sleep, which lets writers in.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void TLogCapture::Clear() {
  std::lock_guard lock(FMutex);
  FEntries.clear();
}

}  // namespace vk::test
