#include "service/HalvernServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// `status` on one line, without control characters.
std::string OneLine(std::string_view status) {
  std::string line(status);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

}  // namespace

THalvernServiceNotifier::THalvernServiceNotifier() {
  // An empty NOTIFY_SOCKET names no socket either.
  const char* socket = std::getenv("NOTIFY_SOCKET");
  FEnabled = socket != nullptr && *socket != '\0';
  if (!FEnabled) return;
  uint64_t interval = 0;
  // Leaves the environment as it is (first argument 0), like every call here.
  if (sd_watchdog_enabled(0, &interval) > 0)
    FWatchdogInterval = std::chrono::microseconds(interval);
}

bool THalvernServiceNotifier::Ready(std::string_view status) {
  std::string message = "READY=1";
  if (!status.empty()) message += "\nSTATUS=" + OneLine(status);
  return Send(message);
}

bool THalvernServiceNotifier::Stopping() {
  return Send("STOPPING=1");
}

bool THalvernServiceNotifier::Watchdog() {
  return Send("WATCHDOG=1");
}

std::optional<std::chrono::microseconds> THalvernServiceNotifier::WatchdogPeriod() const {
  if (!FWatchdogInterval) return std::nullopt;
  return *FWatchdogInterval / 2;
}

bool THalvernServiceNotifier::Send(const std::string& message) const {
  if (!FEnabled) return false;
  // sd_notify answers > 0 when the datagram went out, 0 without a socket and
  // a negative errno when it failed.
  return sd_notify(0, message.c_str()) > 0;
}
