/*
 * Decides whether the central server answers a ping, running each ping on a thread of its own and
 * caching the outcome. Check holds FLock and returns a result younger than the cache time.
 * Otherwise it starts a ping through StartPing unless one is running, then waits on FPingEnded
 * until the ping's thread clears FPinging or the ping's deadline passes. That thread stores its
 * outcome with Remember under the same lock, and the destructor joins it.
 */
#include "gateway/FRLReadinessCheck.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernSockets.h"
#include "remote/HalvernTCPRemoteChannel.h"

namespace {

constexpr const char* kConfigurationNotLoaded = "configuration not loaded";
constexpr const char* kConnectionRefused = "central server refused the connection";
constexpr const char* kNoAnswer = "no answer within 2 s";
static_assert(TFRLReadinessCheck::kAnswerTime == std::chrono::seconds(2),
              "kNoAnswer names the answer time");
constexpr const char* kNameNotFound = "central server name not found";
constexpr const char* kNameNotLookedUp = "central server name could not be looked up";
constexpr const char* kClosedWithoutAnswer =
    "central server closed the connection without an answer";

// `text` on one line: line ends become spaces, and trailing ones go.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string SocketReason(const EHalvernSocketError& e) {
  switch (e.ErrorCode()) {
    case kSocketErrorConnectionRefused:
      return kConnectionRefused;
    case kSocketErrorTimedOut:
      return kNoAnswer;
    case kSocketErrorHostNotFound:
    case kSocketErrorNoData:
      return kNameNotFound;
    case kSocketErrorTryAgain:
      return kNameNotLookedUp;
    case kSocketErrorConnectionReset:
    case kSocketErrorConnectionAborted:
      return kClosedWithoutAnswer;
    default:
      return "central server not reachable: " + OneLine(e.ErrorMsg()) + " (" +
             std::to_string(e.ErrorCode()) + ")";
  }
}

}  // namespace

std::string FRLNotReadyReason(const std::exception& e) {
  if (const auto* socket_error = dynamic_cast<const EHalvernSocketError*>(&e)) {
    return SocketReason(*socket_error);
  }
  // The connection ended before the status byte came.
  if (dynamic_cast<const EHalvernReaderError*>(&e) != nullptr) return kClosedWithoutAnswer;
  if (const auto* remote_error = dynamic_cast<const EHalvernRemoteError*>(&e)) {
    return "central server answered the ping with status " +
           std::to_string(remote_error->ErrorCode());
  }
  return "central server check failed: " + OneLine(e.what());
}

TFRLReadiness FRLPingCentralServer(const TFRLInfoServerOptions& options,
                                   std::chrono::steady_clock::time_point deadline) {
  // Any exception, from setting the host as well as from the ping, becomes a not-ready result, so
  // the ping's thread never ends by one.
  try {
    THalvernTCPRemoteChannel channel;
    channel.SetRemoteHost(options.ServerAddress());
    channel.SetRemotePort(static_cast<uint16_t>(options.ServerPort()));
    THalvernRemoteClient client(&channel);
    client.SetDeadline(deadline);
    client.Ping();
    return {true, ""};
  } catch (const std::exception& e) {
    return {false, FRLNotReadyReason(e)};
  }
}

TFRLReadinessCheck::TFRLReadinessCheck(std::chrono::milliseconds cache_time)
    : FCacheTime(cache_time) {}

TFRLReadinessCheck::~TFRLReadinessCheck() {
  std::thread pinger;
  {
    // Taken out under the lock, joined outside it: the ping's thread takes
    // the lock to leave its result.
    THalvernLockGuard guard(FLock);
    pinger = std::move(FPinger);
  }
  if (pinger.joinable()) pinger.join();
}

TFRLReadiness TFRLReadinessCheck::Check(std::shared_ptr<const TFRLInfoServerOptions> options) {
  if (options == nullptr) return {false, kConfigurationNotLoaded};
  THalvernUniqueLock lock(FLock);
  const TSteadyTime now = std::chrono::steady_clock::now();
  // A result counts from when its ping started: with a 5 s cache and a ping started at t = 0, a
  // call at 4.9 s returns it and one at 5 s pings again.
  if (FHasResult && now - FResultSince < FCacheTime) return FResult;
  if (!FPinging) {
    try {
      StartPing(std::move(options), now);
    } catch (const std::system_error& e) {
      Remember({false, "the check could not start a thread: " + OneLine(e.what())}, now);
      return FResult;
    }
  }
  // The wait ends at the running ping's deadline, not two seconds after this call, so a caller
  // that joins late waits only for the time that remains.
  const TSteadyTime deadline = FPingDeadline;
  FPingEnded.wait_until(lock.Native(), deadline,
                        [this]() HALVERN_REQUIRES(FLock) { return !FPinging; });
  // Still pinging: the no-answer result is dated now and stands until the ping's thread replaces
  // it or the cache time passes.
  if (FPinging) Remember({false, kNoAnswer}, now);
  return FResult;
}

void TFRLReadinessCheck::StartPing(std::shared_ptr<const TFRLInfoServerOptions> options,
                                   TSteadyTime now) {
  // Not pinging: the thread of the last ping has left its result and ends.
  if (FPinger.joinable()) FPinger.join();
  const TSteadyTime deadline = now + kAnswerTime;
  FPinger = std::thread([this, options = std::move(options), now, deadline] {
    TFRLReadiness readiness = FRLPingCentralServer(*options, deadline);
    THalvernLockGuard guard(FLock);
    Remember(std::move(readiness), now);
    FPinging = false;
    FPingEnded.notify_all();
  });
  // Set only after the thread exists, so a std::system_error from its construction leaves FPinging
  // false; the new thread cannot clear it first, because it needs FLock, which the caller holds.
  FPinging = true;
  FPingDeadline = deadline;
}

void TFRLReadinessCheck::Remember(TFRLReadiness readiness, TSteadyTime since) {
  FHasResult = true;
  FResult = std::move(readiness);
  FResultSince = since;
}
