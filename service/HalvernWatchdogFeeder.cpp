#include "service/HalvernWatchdogFeeder.h"

#include <boost/asio/post.hpp>

THalvernWatchdogFeeder::THalvernWatchdogFeeder(boost::asio::io_context& io_context,
                                               THalvernServiceNotifier& notifier)
    : FNotifier(notifier), FTimer(io_context) {
  const auto period = FNotifier.WatchdogPeriod();
  if (!period) return;
  FPeriod = *period;
  // The first wait starts on the loop too, so that the timer is only ever
  // touched by the loop's handlers.
  boost::asio::post(io_context, [this] {
    FNotifier.Watchdog();
    WaitForNextFeed();
  });
}

void THalvernWatchdogFeeder::WaitForNextFeed() {
  FTimer.expires_after(FPeriod);
  FTimer.async_wait([this](boost::system::error_code error) {
    if (error) return;
    FNotifier.Watchdog();
    WaitForNextFeed();
  });
}
