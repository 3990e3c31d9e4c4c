// The answer of a call through the central server: one custom call of its
// storage service over a connection and session of the call's own, which
// logs in on the way and logs off when the client is freed, or over a pooled
// session that stays logged in.
//
// A pooled session's connection may have been ended by the server since its
// last call (a restart, an idle limit): such a call is sent once more over a
// new connection. Page calls only read, so sending one again is harmless.
//
// The failures a remote call can meet become an error kind and an error
// page: the server not reachable (socket errors, and a connection that ends
// in the middle of a message), an error the server reported for the call,
// anything else. Each exchange with the server has a deadline, and the whole
// page call one more of the same length, counted from the call's start: it
// covers the wait for a pooled session as well as login and call, so that a
// server that accepts the connection and then stalls ends the call with the
// "not reachable" page instead of holding it forever, or past the front
// proxy's patience exchange by exchange or caller by caller. An answer
// larger than the client's response limit is "not reachable" too: the server
// sent nothing usable.
#include "gateway/FRLRemoteCall.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernText.h"
#include "gateway/FRLGatewayMetrics.h"
#include "gateway/FRLInfoServerRequest.h"
#include "gateway/FRLInfoServerResponse.h"
#include "gateway/FRLSessionPool.h"
#include "options/FRLExchangeTimeout.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/FRLPageCall.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernSockets.h"

namespace {

using TSteadyTime = std::chrono::steady_clock::time_point;

// 0 until set: the environment's value or the default applies.
std::atomic<uint32_t> ExchangeTimeout{0};

// The environment's value, read once, so that one process keeps one bound.
uint32_t ExchangeTimeoutFromEnvironment() {
  static const uint32_t milliseconds = FRLExchangeTimeoutFromEnvironment();
  return milliseconds;
}

// The page call of `params`: an index or home page as classified, anything
// else a content page. Items and Days travel in 16 bits.
TFRLPageCall PageCallOf(const TFRLInfoServerCallParameters& p,
                        TFRLInfoServerRequestType request_type) {
  TFRLPageCall call;
  call.RequestType = request_type == rtIndex || request_type == rtHome ? request_type : rtContent;
  call.Format = p.Format;
  call.ContentType = p.ContentType;
  call.DetailType = p.DetailType;
  call.Items = static_cast<uint16_t>(p.Items);
  call.Identifier = p.Identifier;
  call.StartDate = p.StartDate;
  call.EndDate = p.EndDate;
  call.StartDay = p.StartDay;
  call.Days = static_cast<uint16_t>(p.Days);
  call.Week = p.Week;
  call.FileText = p.FileID.ToString();
  call.Category = p.Category;
  call.App = p.App;
  call.ETag = p.ETag;
  call.User1 = p.User1;
  call.Password1 = p.Password1;
  call.Key1 = p.Key1;
  call.User2 = p.User2;
  call.Password2 = p.Password2;
  call.Key2 = p.Key2;
  call.Team = p.Team;
  call.Debug = p.Debug;
  return call;
}

// Whether the call logs in with a user and password of its own (USER1 and
// PASSWORD1, both given) instead of the configured ones.
bool HasOwnCredentials(const TFRLInfoServerCallParameters& params) {
  return !params.User1.empty() && !params.Password1.empty();
}

// The session of a call: a pooled one for the configured credentials when
// the request has a pool serving its configuration, else one of its own. The
// wait for a pooled session ends at the call's `deadline`.
std::unique_ptr<TFRLSessionLease> OpenSession(TFRLInfoServerRequest& request,
                                              const TFRLInfoServerCallParameters& params,
                                              TSteadyTime deadline) {
  const TFRLInfoServerOptions& options = request.Options();
  const bool own_credentials = HasOwnCredentials(params);
  if (!own_credentials && request.SessionPool() != nullptr) {
    if (auto lease = request.SessionPool()->Borrow(options, deadline)) return lease;
  }
  auto session =
      own_credentials
          ? std::make_unique<TFRLRemoteSession>(options, PercentDecode(params.User1),
                                                PercentDecode(params.Password1))
          : std::make_unique<TFRLRemoteSession>(options, options.Username(), options.Password());
  return std::make_unique<TFRLSessionLease>(std::move(session), request.SessionCloser());
}

std::unique_ptr<THalvernRemoteParamsQueue> CustomCall(TFRLRemoteSession& session,
                                                      const TFRLInfoServerCallParameters& params,
                                                      TFRLInfoServerRequestType request_type) {
  std::unique_ptr<THalvernRemoteParamsQueue> values =
      FRLBuildRemoteCallValues(params, request_type);
  return params.Format == ctJSON ? session.Proxy->CustomCallNB(params.FileID, *values)
                                 : session.Proxy->CustomCall(params.FileID, *values);
}

// The server ended the connection: it closed or reset it, or a message
// could not be read or written whole. A time-out is not among them.
bool ConnectionEnded(const std::exception& e) {
  if (const auto* socket_error = dynamic_cast<const EHalvernSocketError*>(&e)) {
    const uint32_t code = socket_error->ErrorCode();
    return code == kSocketErrorConnectionReset || code == kSocketErrorConnectionAborted ||
           code == kSocketErrorNotConnected || code == kSocketErrorShutdown;
  }
  return dynamic_cast<const EHalvernReaderError*>(&e) != nullptr ||
         dynamic_cast<const EHalvernWriterError*>(&e) != nullptr;
}

// The custom call over a pooled session's held connection; a failed call
// leaves no connection behind for the next borrower.
std::unique_ptr<THalvernRemoteParamsQueue> PooledCustomCall(
    TFRLRemoteSession& session, const TFRLInfoServerCallParameters& params,
    TFRLInfoServerRequestType request_type) {
  THalvernRemoteClient& client = *session.Client;
  const bool reused = client.HoldsConnection();
  try {
    client.HoldConnection();
    return CustomCall(session, params, request_type);
  } catch (const std::exception& e) {
    client.ReleaseConnection();
    if (!reused || !ConnectionEnded(e)) throw;
  }
  client.HoldConnection();
  try {
    return CustomCall(session, params, request_type);
  } catch (...) {
    client.ReleaseConnection();
    throw;
  }
}

// The central server could not be reached, or the conversation with it
// broke: the "not reachable" error with the reason, and its page.
void AnswerNotReachable(TFRLInfoServerRequest& request, TFRLInfoServerResponse& response,
                        const std::exception& e) {
  if (TFRLGatewayMetrics* metrics = request.Metrics()) metrics->CountExchangeError(e);
  request.SetError(ieNotReachable, e.what());
  response.LoadPage("NoConnectionError.html", "503 Service unavailable", request.ErrorMsg());
}

// One deadline for everything a page call exchanges with the server, set on
// the session's client for the call and cleared afterwards (a pooled
// session serves later calls).
class TPageCallDeadline {
 public:
  TPageCallDeadline(THalvernRemoteClient& client, TSteadyTime deadline) : FClient(client) {
    FClient.SetDeadline(deadline);
  }
  ~TPageCallDeadline() { FClient.ClearDeadline(); }
  TPageCallDeadline(const TPageCallDeadline&) = delete;
  TPageCallDeadline& operator=(const TPageCallDeadline&) = delete;

 private:
  THalvernRemoteClient& FClient;
};

}  // namespace

uint32_t FRLExchangeTimeout() {
  const uint32_t set = ExchangeTimeout.load();
  return set != 0 ? set : ExchangeTimeoutFromEnvironment();
}
void FRLSetExchangeTimeout(uint32_t milliseconds) {
  ExchangeTimeout = milliseconds;
}

std::unique_ptr<THalvernRemoteParamsQueue> FRLBuildRemoteCallValues(
    const TFRLInfoServerCallParameters& params, TFRLInfoServerRequestType request_type) {
  auto queue = std::make_unique<THalvernRemoteParamsQueue>();
  FRLEncodePageCall(PageCallOf(params, request_type), *queue);
  return queue;
}

std::unique_ptr<TFRLSessionLease> FRLAnswerFromCentralServer(
    TFRLInfoServerRequest& request, const TFRLInfoServerCallParameters& params,
    TFRLInfoServerRequestType request_type) {
  TFRLInfoServerResponse response(request);
  std::unique_ptr<TFRLSessionLease> lease;
  try {
    if (SameTextAscii(params.Debug, "params")) {
      const std::string user_name =
          HasOwnCredentials(params) ? PercentDecode(params.User1) : request.Options().Username();
      request.SetHTTPContent(TFRLInfoServerResponse::DiagnosticPage("Ferulan INFOSERVER", params,
                                                                    request_type, user_name));
      request.SetErrorType(ieNoError);
      return nullptr;
    }

    const TSteadyTime deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FRLExchangeTimeout());
    const TFRLExchangeTimer exchange_timer(request.Metrics());
    lease = OpenSession(request, params, deadline);
    const TPageCallDeadline call_deadline(*lease->Session().Client, deadline);
    std::unique_ptr<THalvernRemoteParamsQueue> result =
        lease->Pooled() ? PooledCustomCall(lease->Session(), params, request_type)
                        : CustomCall(lease->Session(), params, request_type);
    if (result != nullptr && result->Size() >= 1) {
      request.SetHTTPContent(result->PopString());
    } else {
      request.SetHTTPContent(TFRLInfoServerResponse::DiagnosticPage("Ferulan SERVER", params,
                                                                    request_type, params.User1));
    }
  } catch (const EHalvernSocketError& e) {
    AnswerNotReachable(request, response, e);
  } catch (const EHalvernReaderError& e) {
    // The server closed the connection in the middle of an answer: the
    // connection broke, which is no wrong password.
    AnswerNotReachable(request, response, e);
  } catch (const EHalvernWriterError& e) {
    AnswerNotReachable(request, response, e);
  } catch (const EHalvernReadLimitError& e) {
    AnswerNotReachable(request, response, e);
  } catch (const EHalvernRemoteStorageServiceError& e) {
    if (TFRLGatewayMetrics* metrics = request.Metrics()) metrics->CountExchangeError(e);
    request.SetError(ieLoginError, e.what());
    response.LoadPage("AuthentificationError.html", "401 Unauthorized", request.ErrorMsg());
  } catch (const std::exception& e) {
    if (TFRLGatewayMetrics* metrics = request.Metrics()) metrics->CountExchangeError(e);
    request.SetError(ieOther, e.what());
    response.LoadPage("ISAPIError.html", "910 FerulanIS Wrong Username/password",
                      request.ErrorMsg());
  }
  return lease;
}
