// Eventually: waits for something another thread or process does, without
// asserting how long it takes: the condition is polled until it holds or a
// generous guard time has passed, so a slow, shared machine only makes the
// test slower, never red.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as `condition` holds; false when it still does not after `guard`.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds guard = std::chrono::seconds(10)) {
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
