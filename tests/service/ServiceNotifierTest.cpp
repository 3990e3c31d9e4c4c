// The messages to the service manager, caught on a datagram socket of the
// test's own that NOTIFY_SOCKET names, as systemd would receive them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "service/HalvernServiceNotifier.h"
#include "support/Environment.h"
#include "support/NotifySocket.h"
#include "support/TempFolder.h"

namespace {

using std::chrono::microseconds;

// The process id as decimal text, the form in which these tests give WATCHDOG_PID.
std::string OwnPid() {
  return std::to_string(getpid());
}

// Each call returns true and sends one datagram, in call order, and a repeated watchdog call sends
// another one.
TEST(ServiceNotifierTest, ReadyWatchdogAndStoppingArriveAsDatagrams) {
  TNotifySocket manager;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", manager.Path());
  THalvernServiceNotifier notifier;
  ASSERT_TRUE(notifier.Enabled());

  EXPECT_TRUE(notifier.Ready());
  EXPECT_EQ(manager.Receive(), "READY=1");
  EXPECT_TRUE(notifier.Watchdog());
  EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
  EXPECT_TRUE(notifier.Watchdog());
  EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
  EXPECT_TRUE(notifier.Stopping());
  EXPECT_EQ(manager.Receive(), "STOPPING=1");
  // Nothing beyond the four messages is waiting on the socket.
  EXPECT_EQ(manager.ReceiveWaiting(), std::nullopt);
}

TEST(ServiceNotifierTest, ReadyCarriesTheStatusLine) {
  TNotifySocket manager;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", manager.Path());
  THalvernServiceNotifier notifier;
  EXPECT_TRUE(notifier.Ready("listening on 127.0.0.1:8080"));
  // The status follows READY=1 on a line of its own, in the same datagram.
  EXPECT_EQ(manager.Receive(), "READY=1\nSTATUS=listening on 127.0.0.1:8080");
}

TEST(ServiceNotifierTest, AStatusCannotAddMessagesOfItsOwn) {
  TNotifySocket manager;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", manager.Path());
  THalvernServiceNotifier notifier;
  EXPECT_TRUE(notifier.Ready("ok\nSTOPPING=1\r\nMAINPID=1\tdone"));
  // Each newline, carriage return and tab in the status becomes one space, so the CRLF turns into
  // two spaces and no part of the status begins a line the manager would read as a message of its
  // own.
  EXPECT_EQ(manager.Receive(), "READY=1\nSTATUS=ok STOPPING=1  MAINPID=1 done");
}

TEST(ServiceNotifierTest, TheEnvironmentStaysAsItWas) {
  TNotifySocket manager;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", manager.Path());
  TEnvironmentVariable watchdog_usec("WATCHDOG_USEC", "30000000");
  TEnvironmentVariable watchdog_pid("WATCHDOG_PID", OwnPid());
  THalvernServiceNotifier notifier;
  EXPECT_TRUE(notifier.Ready());
  EXPECT_TRUE(notifier.Watchdog());
  // Sending leaves NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID set to the values they had.
  EXPECT_STREQ(std::getenv("NOTIFY_SOCKET"), manager.Path().c_str());
  EXPECT_STREQ(std::getenv("WATCHDOG_USEC"), "30000000");
  EXPECT_STREQ(std::getenv("WATCHDOG_PID"), OwnPid().c_str());
  // A notifier made later finds what the first one found.
  THalvernServiceNotifier later;
  EXPECT_TRUE(later.Enabled());
  EXPECT_EQ(later.WatchdogInterval(), microseconds(30000000));
}

// Without a socket named, nothing is sent and nothing fails, even when a
// watchdog is asked for.
class ServiceNotifierWithoutSocketTest
    : public ::testing::TestWithParam<std::optional<std::string>> {};

// The parameter either leaves NOTIFY_SOCKET unset or sets it to an empty string, and both count as
// no socket.
TEST_P(ServiceNotifierWithoutSocketTest, DoesNothing) {
  TNotifySocket manager;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", GetParam());
  TEnvironmentVariable watchdog_usec("WATCHDOG_USEC", "30000000");
  TEnvironmentVariable watchdog_pid("WATCHDOG_PID", OwnPid());
  THalvernServiceNotifier notifier;
  EXPECT_FALSE(notifier.Enabled());
  EXPECT_FALSE(notifier.Ready("status"));
  EXPECT_FALSE(notifier.Watchdog());
  EXPECT_FALSE(notifier.Stopping());
  // The watchdog variables are set for this process, yet without a socket neither an interval nor
  // a period is reported.
  EXPECT_EQ(notifier.WatchdogInterval(), std::nullopt);
  EXPECT_EQ(notifier.WatchdogPeriod(), std::nullopt);
  // The manager socket exists but is not named, so nothing may arrive at it.
  EXPECT_EQ(manager.ReceiveWaiting(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Environments, ServiceNotifierWithoutSocketTest,
                         ::testing::Values(std::nullopt, std::string()));

// A socket named that cannot take the message: the calls say so and fail
// nothing else.
struct TBadSocketCase {
  const char* Name;
  // Builds the value NOTIFY_SOCKET gets, creating any file the case needs in the test's folder.
  std::string (*Path)(const TTempFolder& folder);
};

void PrintTo(const TBadSocketCase& bad_socket, std::ostream* out) {
  *out << bad_socket.Name;
}

const TBadSocketCase kBadSockets[] = {
    {"missing", [](const TTempFolder& folder) { return folder.File("gone.sock"); }},
    {"a plain file",
     [](const TTempFolder& folder) {
       WriteFileText(folder.File("plain"), "");
       return folder.File("plain");
     }},
    {"relative", [](const TTempFolder&) { return std::string("relative/notify.sock"); }},
    {"too long", [](const TTempFolder&) { return "/" + std::string(200, 'x'); }},
};

class ServiceNotifierBadSocketTest : public ::testing::TestWithParam<TBadSocketCase> {};

TEST_P(ServiceNotifierBadSocketTest, ReportsThatNothingWentOut) {
  TTempFolder folder;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", GetParam().Path(folder));
  THalvernServiceNotifier notifier;
  // A named socket is enough for the notifier to count as enabled; only the sends report failure.
  EXPECT_TRUE(notifier.Enabled());
  EXPECT_FALSE(notifier.Ready());
  EXPECT_FALSE(notifier.Watchdog());
  EXPECT_FALSE(notifier.Stopping());
}

INSTANTIATE_TEST_SUITE_P(Sockets, ServiceNotifierBadSocketTest, ::testing::ValuesIn(kBadSockets));

// Which process WATCHDOG_PID names.
enum TWatchedProcess { kAnyProcess, kThisProcess, kOtherProcess };

struct TWatchdogCase {
  const char* Name;
  std::optional<std::string> Usec;
  TWatchedProcess Pid;
  // The expected interval, empty when WATCHDOG_USEC is missing, is not a positive number, or is
  // meant for another process.
  std::optional<microseconds> Interval;
};

void PrintTo(const TWatchdogCase& watchdog_case, std::ostream* out) {
  *out << watchdog_case.Name;
}

// The value 1000001 is odd, so halving it leaves a remainder: integer division of the chrono
// duration drops the half, and the period comes out as 500000 microseconds.
const TWatchdogCase kWatchdogCases[] = {
    {"thirty seconds for this process", "30000000", kThisProcess, microseconds(30000000)},
    {"for whichever process", "30000000", kAnyProcess, microseconds(30000000)},
    {"an odd number of microseconds", "1000001", kThisProcess, microseconds(1000001)},
    {"for another process", "30000000", kOtherProcess, std::nullopt},
    {"no interval", std::nullopt, kThisProcess, std::nullopt},
    {"zero", "0", kThisProcess, std::nullopt},
    {"not a number", "thirty", kThisProcess, std::nullopt},
    {"negative", "-30000000", kThisProcess, std::nullopt},
};

// An empty result leaves WATCHDOG_PID unset, and the cases expect the interval to hold for
// whichever process then reads it.
std::optional<std::string> WatchdogPid(TWatchedProcess pid) {
  switch (pid) {
    case kAnyProcess:
      return std::nullopt;
    case kThisProcess:
      return OwnPid();
    case kOtherProcess:
      // One past this process's id, so the value names a process other than this one.
      return std::to_string(getpid() + 1);
  }
  return std::nullopt;
}

class ServiceNotifierWatchdogTest : public ::testing::TestWithParam<TWatchdogCase> {};

TEST_P(ServiceNotifierWatchdogTest, ReadsTheIntervalForThisProcess) {
  TNotifySocket manager;
  TEnvironmentVariable notify_socket("NOTIFY_SOCKET", manager.Path());
  TEnvironmentVariable watchdog_usec("WATCHDOG_USEC", GetParam().Usec);
  TEnvironmentVariable watchdog_pid("WATCHDOG_PID", WatchdogPid(GetParam().Pid));
  THalvernServiceNotifier notifier;
  EXPECT_EQ(notifier.WatchdogInterval(), GetParam().Interval);
  // Only a valid interval gives a period; for 30000000 microseconds the period is 15000000.
  if (GetParam().Interval) {
    // Half the interval, so that one late message is no hang.
    EXPECT_EQ(notifier.WatchdogPeriod(), *GetParam().Interval / 2);
  } else {
    EXPECT_EQ(notifier.WatchdogPeriod(), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, ServiceNotifierWatchdogTest,
                         ::testing::ValuesIn(kWatchdogCases));

}  // namespace
