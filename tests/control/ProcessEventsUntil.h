// ProcessEventsUntil: Eventually (tests/support) for a condition that the
// window's event loop brings about: between the checks it runs the loop
// (queued calls from other threads, timers, repaints).
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>

#include "support/Eventually.h"

// True as soon as `done` holds; false when it still does not after `guard`.
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds guard = std::chrono::seconds(20)) {
  return Eventually(
      [&] {
        if (done()) return true;
        QApplication::processEvents();
        return false;
      },
      guard);
}
