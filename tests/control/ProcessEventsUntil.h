// ProcessEventsUntil: lets the window's event loop run (queued calls from
// other threads, timers, repaints) until a condition holds. The wait has a
// generous guard instead of a time it must meet, so a slow, shared machine
// only makes a test slower, never red.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

// True as soon as `done` holds; false when it still does not after `guard`.
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds guard = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
