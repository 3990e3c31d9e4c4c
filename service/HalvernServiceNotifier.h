// What a service tells the service manager (systemd) about itself: that it
// is ready, that it is stopping, and, while it runs, that it is alive for
// the manager's watchdog.
//
// The manager asks for this through the environment: NOTIFY_SOCKET names the
// socket to tell, WATCHDOG_USEC the watchdog's interval and WATCHDOG_PID the
// process it watches. Without NOTIFY_SOCKET (or with an empty one) the
// notifier does nothing at all.
// The environment is read when the notifier is made and left as it is, so
// that another notifier made later reads the same. The methods may be called
// from any thread; each message goes out as one datagram.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class THalvernServiceNotifier {
 public:
  THalvernServiceNotifier();

  // Whether a service manager waits for the messages (NOTIFY_SOCKET names a socket).
  bool Enabled() const { return FEnabled; }

  // Each returns whether the message went out; false when the notifier is
  // not enabled or the socket would not take it. A service goes on either
  // way.
  //
  // READY=1, with STATUS= when `status` is not empty: the one line the
  // manager shows for the service. Line feeds and other control characters
  // in `status` become spaces, so that it cannot add messages of its own.
  bool Ready(std::string_view status = {});
  // STOPPING=1: the service has begun to stop.
  bool Stopping();
  // WATCHDOG=1: the service is alive.
  bool Watchdog();

  // The watchdog's interval when the manager watches this process: the
  // notifier is enabled, WATCHDOG_USEC holds a positive number and
  // WATCHDOG_PID is unset or this process.
  std::optional<std::chrono::microseconds> WatchdogInterval() const { return FWatchdogInterval; }
  // How often to call Watchdog(): half the interval, so that one late
  // message does not count as a hang.
  std::optional<std::chrono::microseconds> WatchdogPeriod() const;

 private:
  bool Send(const std::string& message) const;

  bool FEnabled = false;
  std::optional<std::chrono::microseconds> FWatchdogInterval;
};
