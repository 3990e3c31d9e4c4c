/*
 * Each counting method turns its input into a row index of one fixed family: a status text into a
 * class, an exception into a kind, a boolean into a result. The families are created by the
 * constructor's member initialisers, which run in declaration order, so FRegistry must stay
 * declared before the references bound to its families. The pool gauge keeps no value of its own:
 * the registry calls the lambda for each row whenever Text renders the page.
 */
#include "gateway/FRLGatewayMetrics.h"

#include <charconv>

#include "gateway/FRLSessionPool.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteProtocol.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernSockets.h"

namespace {

// The enumerator values are row indices, so they must keep the order of the label values given to
// MetricLabelCombinations: browser 0 and app 1, in_use 0 and idle 1, ready 0 and not_ready 1.
enum TFRLClientKind { ckBrowser, ckApp };
enum TFRLPoolSessionState { psInUse, psIdle };
enum TFRLReadinessResult { rrReady, rrNotReady };

// From a local central server's millisecond to the default exchange
// time-out of a minute.
constexpr double kExchangeDurationBounds[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                              0.5,   1,      2.5,   5,    10,    30,   60};

// The statuses the gateway writes beyond the standard ones.
constexpr int kFirstOwnStatus = 900;
constexpr int kInternalErrorStatus = 910;

// The row of a call's status class and client kind: the class varies slowest.
size_t RequestRow(TFRLStatusClass status_class, TFRLClientKind client) {
  // With two client rows per class, sc4xx (2) and ckApp (1) give row 5, the row for "4xx" and
  // "app".
  return static_cast<size_t>(status_class) * 2 + static_cast<size_t>(client);
}

// The status number at the start of `status`; 0 when there is none.
int StatusNumber(std::string_view status) {
  int number = 0;
  // from_chars reads only the leading digits, so "920 FerulanIS Wrong parameters" gives 920. A
  // text that starts with a blank or a letter, or whose number overflows int, gives 0.
  const auto [end, error] = std::from_chars(status.data(), status.data() + status.size(), number);
  return error == std::errc() ? number : 0;
}

// The answers to a login that refuse it, as the remote client raises them.
bool IsLoginRefusal(uint16_t status) {
  return status == kHalvernStatusLoginRefused || status == kHalvernStatusClientTooOld ||
         status == kHalvernStatusServerTooOld;
}

double PoolSessions(TFRLSessionPool* pool, size_t row) {
  if (pool == nullptr) return 0;
  const TFRLSessionPool::TSessionCounts counts = pool->Counts();
  // Row 0 reads the in-use count; any other row reads the idle count.
  return row == psInUse ? counts.InUse : counts.Idle;
}

}  // namespace

TFRLStatusClass FRLStatusClassOf(std::string_view status) {
  const int number = StatusNumber(status);
  if (number >= 200 && number < 300) return sc2xx;
  if (number >= 300 && number < 400) return sc3xx;
  if (number >= 400 && number < 500) return sc4xx;
  // 910 is tested before the 900–999 range, so it lands in 5xx. For example, 920 gives 4xx, 910
  // gives 5xx, and 1000, 100 and 0 all fall through to 5xx.
  if (number == kInternalErrorStatus) return sc5xx;
  if (number >= kFirstOwnStatus && number < 1000) return sc4xx;
  return sc5xx;
}

TFRLExchangeErrorKind FRLExchangeErrorKindOf(const std::exception& e) {
  if (const auto* socket_error = dynamic_cast<const EHalvernSocketError*>(&e)) {
    // Socket errors are sorted by code alone; any code other than refused or timed out is ekOther.
    if (socket_error->ErrorCode() == kSocketErrorConnectionRefused) return ekRefused;
    if (socket_error->ErrorCode() == kSocketErrorTimedOut) return ekTimeout;
    return ekOther;
  }
  // A refusal of the call itself comes from the storage service, whatever its code.
  if (dynamic_cast<const EHalvernRemoteStorageServiceError*>(&e) != nullptr) return ekOther;
  // Only the three login-refusal codes yield ekLoginRefused; a remote error with any other code
  // falls through to ekOther.
  if (const auto* remote_error = dynamic_cast<const EHalvernRemoteError*>(&e)) {
    if (IsLoginRefusal(remote_error->ErrorCode())) return ekLoginRefused;
  }
  return ekOther;
}

TFRLGatewayMetrics::TFRLGatewayMetrics(TFRLSessionPool* pool)
    : FRequests(FRegistry.AddCounters(
          "ferulan_requests_total",
          "Calls the gateway answered, by the class of the status it wrote (its own statuses "
          "from 900 on as 4xx, 910 as 5xx; a call it left to the host to answer as 5xx) and by "
          "client (app when the call names an App).",
          MetricLabelCombinations({"class", "client"},
                                  {{"2xx", "3xx", "4xx", "5xx"}, {"browser", "app"}}))),
      FExchangeDurations(FRegistry.AddHistogram(
          "ferulan_exchange_duration_seconds",
          "How long each call's exchanges with the central server took, from asking for a "
          "session to the answer or the failure.",
          kExchangeDurationBounds)),
      FExchangeErrors(FRegistry.AddCounters(
          "ferulan_exchange_errors_total",
          "Calls whose exchanges with the central server failed, by kind: connection refused, "
          "no answer in time, login refused, other.",
          MetricLabelCombinations({"kind"}, {{"refused", "timeout", "login_refused", "other"}}))),
      FReadinessChecks(FRegistry.AddCounters(
          "ferulan_readiness_checks_total", "Readiness checks answered, by result.",
          MetricLabelCombinations({"result"}, {{"ready", "not_ready"}}))) {
  // The lambda captures the pool pointer by value, so the pool must outlive every call to Text.
  FRegistry.AddGaugeReadings(
      "ferulan_session_pool_sessions",
      "Sessions of the session pool (FERULAN_SESSION_POOL) in use by calls and idle; 0 without "
      "a pool.",
      MetricLabelCombinations({"state"}, {{"in_use", "idle"}}),
      [pool](size_t row) { return PoolSessions(pool, row); });
}

void TFRLGatewayMetrics::CountAnswer(std::string_view status, bool app) {
  FRequests.At(RequestRow(FRLStatusClassOf(status), app ? ckApp : ckBrowser)).Increment();
}

void TFRLGatewayMetrics::CountUnanswered() {
  // An unanswered call always lands in row 6, the row for "5xx" and "browser".
  FRequests.At(RequestRow(sc5xx, ckBrowser)).Increment();
}

void TFRLGatewayMetrics::ObserveExchange(std::chrono::steady_clock::duration duration) {
  // Converted to seconds as a double, the unit of kExchangeDurationBounds.
  FExchangeDurations.Observe(std::chrono::duration<double>(duration).count());
}

void TFRLGatewayMetrics::CountExchangeError(const std::exception& e) {
  // The kind is itself the row index, from ekRefused 0 to ekOther 3, in the label order "refused",
  // "timeout", "login_refused", "other".
  FExchangeErrors.At(FRLExchangeErrorKindOf(e)).Increment();
}

void TFRLGatewayMetrics::CountReadinessCheck(bool ready) {
  FReadinessChecks.At(ready ? rrReady : rrNotReady).Increment();
}

std::string TFRLGatewayMetrics::Text() const {
  return FRegistry.Text();
}
