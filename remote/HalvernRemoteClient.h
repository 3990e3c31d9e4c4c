// THalvernRemoteClient: the client side of the remote-call protocol.
//
// It logs in to the central server with a client version, a user name and a
// password, keeps the session the server hands out, sends requests to
// numbered services and reads their responses, logs off, pings, and can keep
// an idle session alive. It owns no connection: every exchange opens the
// channel, holds the channel's lock while it talks, and closes it again, so
// the session outlives connections and each call presents it anew. A client
// that makes many calls may hold the channel open between them
// (HoldConnection): its exchanges then share one connection, which the
// server reads exchange after exchange.
//
// Every exchange starts with one command byte and the server answers with
// status bytes (remote/HalvernRemoteProtocol.h). A call whose session the
// server no longer knows logs in again on the same connection and is sent
// again; errors of calls and logins are offered to OnError, which may ask
// for a retry. Repeated calls send the request's
// values again: the request body is encoded once per call and the same bytes
// go out on every attempt.
//
// The client's own lock (Lock/Unlock) is for service proxies, which take it
// around their use of the shared Request and Response; the client's
// operations do not take it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernObject.h"
#include "foundation/HalvernStreaming.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "foundation/HalvernTimer.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteChannel.h"
#include "remote/HalvernRemoteProtocol.h"

class THalvernRemoteClient;

enum THalvernRemoteClientAction { caRetry, caRaiseException };

// Decides whether a failed call or login is tried again (`action` is
// caRaiseException when the handler is called).
using THalvernRemoteClientErrorEvent = std::function<void(
    THalvernRemoteClient* sender, const std::exception& e, THalvernRemoteClientAction& action)>;

// The log namespace of the client's debug lines.
inline constexpr const char* kHalvernRemotingLogNamespace = "Halvern.System.Remoting";

// What one answer of the server may hold unless the client is told otherwise.
inline constexpr int64_t kHalvernDefaultMaxResponseSize = 64 * 1024 * 1024;

class THalvernRemoteClient : public THalvernObject {
  HALVERN_CLASS(THalvernRemoteClient)
 public:
  // The command bytes, as THalvernRemoteClient::cmdLogin and so on.
  using enum THalvernRemoteCommand;
  // The ErrorCode of an unknown call status.
  static constexpr uint16_t kUnknownErrorCode = 255;
  // A server that answers "session not available" to every new login would
  // otherwise keep one call going for ever.
  static constexpr int kMaxSessionRenewals = 8;

  // The channel is used, not owned; it may be nullptr (then nothing is sent).
  explicit THalvernRemoteClient(THalvernRemoteChannel* channel);
  // Switches keep-alive off, logs off and ends a hold of the connection;
  // never raises. The channel stays.
  ~THalvernRemoteClient() override;

  THalvernRemoteChannel* Channel() const { return FChannel; }

  const std::string& Version() const { return FVersion; }
  void SetVersion(std::string value) { FVersion = std::move(value); }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(std::string value) { FUserName = std::move(value); }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string value) { FPassword = std::move(value); }

  // The server's session; the null GUID when not logged in.
  TGUID SessionID() const HALVERN_EXCLUDES(FSessionLock);
  bool Connected() const { return !SessionID().IsNull(); }
  bool Disconnected() const { return !Connected(); }

  // The shared request and response of Call() and the service proxies.
  THalvernRemoteRequest& Request() { return FRequest; }
  THalvernRemoteResponse& Response() { return FResponse; }
  // The user profile the server sent with the last login.
  THalvernRemoteUserWorkspace& UserWorkspace() { return FUserWorkspace; }

  bool KeepAlive() const { return FKeepAlive; }
  // True starts a timer that calls ForceKeepAlive every KeepAliveInterval
  // milliseconds, counted from the end of the last exchange; false stops it.
  void SetKeepAlive(bool value) HALVERN_EXCLUDES(FKeepAliveLock);
  uint32_t KeepAliveInterval() const { return FKeepAliveInterval; }
  void SetKeepAliveInterval(uint32_t value) HALVERN_EXCLUDES(FKeepAliveLock);

  // The longest one exchange may take, in milliseconds, from opening the
  // connection to the closing byte; 0 (the default) waits as long as the
  // server keeps the connection. When it passes, the exchange fails with
  // EHalvernSocketError 10060 "Connection timed out".
  uint32_t ExchangeTimeout() const { return FExchangeTimeout; }
  void SetExchangeTimeout(uint32_t value) { FExchangeTimeout = value; }
  // A moment no exchange of this client may pass, whatever its own time-out:
  // a whole page call (login, call) gets one deadline instead of one per
  // exchange. Cleared by ClearDeadline; none by default.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  void ClearDeadline();

  // The most bytes one answer of the server (a login reply, a call's
  // response) may hold; a larger one fails with EHalvernReadLimitError before
  // it is read, so that a server cannot make the client hold without bound.
  int64_t MaxResponseSize() const { return FMaxResponseSize; }
  void SetMaxResponseSize(int64_t value) { FMaxResponseSize = value; }

  THalvernRemoteClientErrorEvent OnError;
  THalvernNotifyEvent OnLogin;
  // Given to the writer while a request body is sent and to the reader while
  // a response body is read.
  THalvernStreamProgressEvent OnProgress;

  // One remote call with a request of the caller's, answered in a new
  // response that the caller owns (logging in first when there is no
  // session). Writing empties the request's parameter queue. Without a
  // channel the response comes back empty and nothing is sent.
  std::unique_ptr<THalvernRemoteResponse> Call(THalvernRemoteRequest& request);
  // One remote call with the shared Request into the shared Response: clears
  // Response first and Request afterwards, also when the call fails.
  void Call();
  // A login exchange of its own when there is a channel and no session.
  void Login();
  // Tells the server that the session ends and forgets it. Errors go to
  // OnError (which may ask for a retry) and are swallowed otherwise: Logoff
  // never raises, and a failed one keeps the session.
  void Logoff();
  // Asks the server whether it answers; raises EHalvernRemoteError
  // "Ping not successfull" with the status otherwise. Does nothing when the
  // channel is in use by another exchange.
  void Ping();
  // One keep-alive exchange, when there is a session and the channel is not
  // in use; a refusal switches KeepAlive off.
  void ForceKeepAlive();

  // Opens the channel for the client itself, so that the following
  // exchanges share that connection instead of making one each; the
  // connect is bounded by ExchangeTimeout. The keep-alive timer does not
  // take this hold for another user of the channel. Raises what the
  // channel's Open raises; nothing when the client already holds it.
  void HoldConnection();
  // Ends the hold: the channel ends the conversation and disconnects once
  // no exchange uses it. Errors of the closing byte (a connection the peer
  // has already ended) are swallowed.
  void ReleaseConnection();
  bool HoldsConnection() const { return FHoldsConnection; }

  // The client's own lock, for service proxies.
  void Lock() HALVERN_ACQUIRE(FLock) { FLock.Enter(); }
  bool TryLock() HALVERN_TRY_ACQUIRE(true, FLock) { return FLock.TryEnter(); }
  void Unlock() HALVERN_RELEASE(FLock) { FLock.Leave(); }

  // Holds the client's own lock from its creation to its end.
  class HALVERN_SCOPED_CAPABILITY TScopedLock {
   public:
    explicit TScopedLock(THalvernRemoteClient& client) HALVERN_ACQUIRE(client.FLock)
        : FClient(client) {
      FClient.Lock();
    }
    ~TScopedLock() HALVERN_RELEASE() { FClient.Unlock(); }
    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;

   private:
    THalvernRemoteClient& FClient;
  };

 protected:
  // Calls OnError when assigned.
  virtual void DoError(const std::exception& e, THalvernRemoteClientAction& action);
  // Calls OnLogin when assigned.
  virtual void DoLogin();

 private:
  using TExchange = std::function<void(THalvernWriter& writer, THalvernReader& reader)>;

  // Opens the channel, takes its lock, runs `exchange` with a new writer and
  // reader, and unlocks and closes again, also when it fails.
  void RunExchange(const TExchange& exchange);
  // Runs `attempt` until it succeeds or OnError does not ask for a retry,
  // pausing the keep-alive timer for each attempt.
  void WithRetry(const std::function<void()>& attempt);
  void CallInto(THalvernRemoteRequest& request, THalvernRemoteResponse& response);
  // The exchanges' parts on an open connection.
  void LoginOn(THalvernWriter& writer, THalvernReader& reader);
  void CallOn(THalvernWriter& writer, THalvernReader& reader, THalvernRemoteRequest& request,
              int32_t param_count, std::vector<uint8_t>& body, bool& body_encoded,
              THalvernRemoteResponse& response);
  uint8_t KeepAliveOn(THalvernWriter& writer, THalvernReader& reader);
  // Whether an exchange of this client runs, or another user holds the channel open.
  bool ChannelBusy();

  void SetSessionID(const TGUID& value) HALVERN_EXCLUDES(FSessionLock);
  // Whether the client's debug entries can be written at all; checked before
  // an entry's text is built, since every call logs.
  static bool EntriesLogged();
  // The debug line "<session> <text>".
  void LogSession(std::string_view text);
  static void LogText(std::string_view text);

  // The keep-alive timer around exchanges: stopped while one runs, started
  // again after it succeeded.
  void PauseKeepAlive() HALVERN_EXCLUDES(FKeepAliveLock);
  void ResumeKeepAlive() HALVERN_EXCLUDES(FKeepAliveLock);
  // The timer's event: one keep-alive; a refusal disables the timer from
  // inside its own event (it is freed later, from outside it).
  void KeepAliveTick(THalvernTimer& timer);

  THalvernRemoteChannel* FChannel;
  // Callers that share the client hold it around Request, Call and Response;
  // the client's own operations use those without it, so they are not
  // annotated as guarded by it.
  THalvernCriticalSection FLock;
  std::string FVersion;
  std::string FUserName;
  std::string FPassword;
  THalvernRemoteRequest FRequest;
  THalvernRemoteResponse FResponse;
  THalvernRemoteUserWorkspace FUserWorkspace;
  // The overall deadline, when one is set.
  std::optional<std::chrono::steady_clock::time_point> Deadline() const;

  std::atomic<uint32_t> FExchangeTimeout{0};
  // steady_clock ticks since its epoch; 0: none.
  std::atomic<int64_t> FDeadlineTicks{0};
  std::atomic<int64_t> FMaxResponseSize{kHalvernDefaultMaxResponseSize};

  mutable THalvernStdMutex FSessionLock;
  TGUID FSessionID HALVERN_GUARDED_BY(FSessionLock);

  // Exchanges of this client under way (any thread).
  std::atomic<int> FExchangesUnderWay{0};
  // The client holds the channel open (HoldConnection).
  std::atomic<bool> FHoldsConnection{false};

  // Guards the timer and its settings against changes from several threads;
  // never taken inside the timer's event.
  THalvernStdMutex FKeepAliveLock;
  std::atomic<bool> FKeepAlive{false};
  std::atomic<uint32_t> FKeepAliveInterval{5000};
  std::unique_ptr<THalvernTimer> FKeepAliveTimer HALVERN_GUARDED_BY(FKeepAliveLock);
};
