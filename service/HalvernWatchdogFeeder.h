// THalvernWatchdogFeeder: tells the service manager's watchdog that the service is
// alive, from the I/O loop that serves its clients.
//
// The message is sent by a timer handler of the I/O context that serves the
// clients, so a loop that no longer runs its handlers (every thread stuck)
// stops feeding the watchdog and the manager restarts the service. Without
// a watchdog (WATCHDOG_USEC unset, or no NOTIFY_SOCKET) it does nothing.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "service/HalvernServiceNotifier.h"

class THalvernWatchdogFeeder {
 public:
  // `notifier` must outlive the feeder; the feeder must end before `io_context`.
  THalvernWatchdogFeeder(boost::asio::io_context& io_context, THalvernServiceNotifier& notifier);
  THalvernWatchdogFeeder(const THalvernWatchdogFeeder&) = delete;
  THalvernWatchdogFeeder& operator=(const THalvernWatchdogFeeder&) = delete;

 private:
  void WaitForNextFeed();

  THalvernServiceNotifier& FNotifier;
  boost::asio::steady_timer FTimer;
  std::chrono::microseconds FPeriod{0};
};
