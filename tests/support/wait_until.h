// Waiting in a test for what another thread or process brings about: the condition is polled
// until it holds or the (generous) limit has passed, so a busy machine slows a test down but
// never fails it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vk::test {

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vk::test
