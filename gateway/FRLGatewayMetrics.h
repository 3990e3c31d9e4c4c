// TFRLGatewayMetrics: what the gateway counts for monitoring, and the text
// of its metric families that the host appends to its own on its admin
// listener (platform/ExtensionAdmin.h):
//
//   ferulan_requests_total{class,client}     calls answered
//   ferulan_exchange_duration_seconds        each call's exchanges with the
//                                            central server (histogram)
//   ferulan_exchange_errors_total{kind}      failed exchanges, by kind
//   ferulan_readiness_checks_total{result}   readiness checks answered
//   ferulan_session_pool_sessions{state}     pooled sessions, read at each scrape
//
// The server object owns one; a request counts its answer and exchanges in
// it. Counting is one relaxed atomic operation per value (a histogram's
// observation a few): nothing here locks or allocates for a call. The label
// values are fixed, so every row is on the page from the start, at 0.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "foundation/HalvernMetricRegistry.h"

class TFRLSessionPool;

// The rows of ferulan_requests_total's "class" label.
enum TFRLStatusClass { sc2xx, sc3xx, sc4xx, sc5xx };
// The rows of ferulan_exchange_errors_total's "kind" label.
enum TFRLExchangeErrorKind { ekRefused, ekTimeout, ekLoginRefused, ekOther };

// The class of the status text the gateway wrote ("200 OK", "920 FerulanIS
// Wrong parameters"). The gateway's own statuses from 900 on refuse what the
// call asked for (unauthorized, forbidden, not found, wrong parameters) and
// count as 4xx, except 910, which also answers the gateway's internal errors
// and counts as 5xx. A text without a status number counts as 5xx.
TFRLStatusClass FRLStatusClassOf(std::string_view status);

// The kind of the error that ended a call's exchanges: the connection
// refused; no answer by the call's deadline (a pooled session not free in
// time included); the central server refused the login (wrong user name or
// password, a client version it does not take); anything else.
TFRLExchangeErrorKind FRLExchangeErrorKindOf(const std::exception& e);

class TFRLGatewayMetrics {
 public:
  // The pool's sessions are read from `pool` at each scrape; nullptr (no
  // pool) reads 0. The pool must outlive every scrape.
  explicit TFRLGatewayMetrics(TFRLSessionPool* pool);
  TFRLGatewayMetrics(const TFRLGatewayMetrics&) = delete;
  TFRLGatewayMetrics& operator=(const TFRLGatewayMetrics&) = delete;

  // A call answered with `status`; `app` when it names an App.
  void CountAnswer(std::string_view status, bool app);
  // A call the gateway ended without writing an answer (no configuration,
  // an error that escaped): the host answers it with 500. Its parameters are
  // unknown, so it counts as a browser's.
  void CountUnanswered();
  // One call's exchanges with the central server, from asking for a session
  // to the answer or the failure.
  void ObserveExchange(std::chrono::steady_clock::duration duration);
  void CountExchangeError(const std::exception& e);
  void CountReadinessCheck(bool ready);

  // Every family in the text format, in the order of the list above.
  std::string Text() const;

 private:
  THalvernMetricRegistry FRegistry;
  THalvernMetricFamily<THalvernCounter>& FRequests;
  THalvernHistogram& FExchangeDurations;
  THalvernMetricFamily<THalvernCounter>& FExchangeErrors;
  THalvernMetricFamily<THalvernCounter>& FReadinessChecks;
};

// Observes the time from its making to its end in `metrics` (nothing when
// it is nullptr): made before a call's exchanges, it ends with them, also
// when they fail.
class TFRLExchangeTimer {
 public:
  explicit TFRLExchangeTimer(TFRLGatewayMetrics* metrics)
      : FMetrics(metrics), FStart(std::chrono::steady_clock::now()) {}
  ~TFRLExchangeTimer() {
    if (FMetrics != nullptr) FMetrics->ObserveExchange(std::chrono::steady_clock::now() - FStart);
  }
  TFRLExchangeTimer(const TFRLExchangeTimer&) = delete;
  TFRLExchangeTimer& operator=(const TFRLExchangeTimer&) = delete;

 private:
  TFRLGatewayMetrics* FMetrics;
  std::chrono::steady_clock::time_point FStart;
};
