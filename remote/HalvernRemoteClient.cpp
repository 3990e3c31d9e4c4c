/*
 * Implements the client side of the remote protocol: login, service calls, logoff, ping and
 * keep-alive over a shared channel. Every operation sends its bytes inside RunExchange, which
 * counts the exchange, sets the channel's deadline, opens and locks the channel, hands a new
 * writer and reader to the body, and closes the channel again. Calls and logins also go through
 * WithRetry, which pauses the keep-alive timer and lets OnError ask for another attempt. Each
 * message is composed in memory and sent in one write. The session ID sits behind its own lock,
 * because keep-alive ticks run on the timer's thread.
 */
#include "remote/HalvernRemoteClient.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernLogs.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"

HALVERN_DEFINE_CLASS(THalvernRemoteClient, THalvernObject)

namespace {

constexpr const char* kClientTooOldMessage =
    "Die Client-Version ist nicht kompatibel mit der Server-Version. Bitte aktualisieren Sie "
    "Ihren Client.";
constexpr const char* kServerTooOldMessage =
    "Die Server-Version ist nicht kompatibel mit der Client-Version. Bitte aktualisieren Sie "
    "Ihren Server.";
constexpr const char* kLoginFailedMessage =
    "Login konnte nicht erfolgreich ausgeführt werden. Möglicherweise ist der Benutzername "
    "oder das Kennwort falsch.";
constexpr const char* kServiceNotFoundMessage = "Service wurde nicht gefunden.";
constexpr const char* kUnknownErrorMessage = "Unbekannter Fehler.";
constexpr const char* kPingFailedText = "Ping not successfull";

using TBytes = std::vector<uint8_t>;

// What `write` produces, collected in memory.
TBytes Encode(const std::function<void(THalvernWriter&)>& write) {
  // The writer's scope closes before Extract, so the writer is gone before the bytes of its stream
  // are taken out.
  THalvernMemoryStream memory;
  {
    THalvernStreamWriter writer(memory);
    write(writer);
  }
  return memory.Extract();
}

// Hands the bytes to the connection in one Write: a message composed first
// leaves in as few segments as its size allows, instead of one small send
// per value waiting for the peer's delayed acknowledgement.
void SendBytes(THalvernWriter& connection, const TBytes& bytes) {
  // An empty message sends nothing; a write that takes fewer bytes than given raises
  // EHalvernWriterError.
  if (bytes.empty()) return;
  const auto size = static_cast<int32_t>(bytes.size());
  if (connection.Write(bytes.data(), size) != size) throw EHalvernWriterError();
}

void Send(THalvernWriter& connection, const std::function<void(THalvernWriter&)>& write) {
  SendBytes(connection, Encode(write));
}

// Counts an exchange of the client for as long as it lives.
class TExchangeCount {
 public:
  // ChannelBusy reads this count, so pings and keep-alives are skipped while any exchange of this
  // client runs.
  explicit TExchangeCount(std::atomic<int>& count) : FCount(count) { ++FCount; }
  ~TExchangeCount() { --FCount; }
  TExchangeCount(const TExchangeCount&) = delete;
  TExchangeCount& operator=(const TExchangeCount&) = delete;

 private:
  std::atomic<int>& FCount;
};

using TSteadyTime = std::chrono::steady_clock::time_point;

// Sets the channel's exchange deadline when there is a time-out or an
// overall deadline (the earlier of the two) and clears it again when the
// exchange is over, after the closing byte.
class TExchangeDeadline {
 public:
  TExchangeDeadline(THalvernRemoteChannel& channel, uint32_t timeout_ms,
                    std::optional<TSteadyTime> overall)
      : FChannel(channel), FActive(timeout_ms > 0 || overall.has_value()) {
    // With neither a time-out nor an overall deadline, the channel's deadline is left as it is,
    // and the destructor does not clear it.
    if (!FActive) return;
    TSteadyTime deadline = TSteadyTime::max();
    if (timeout_ms > 0) {
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    // Example: a 5000 ms time-out with an overall deadline 2 s away gives now + 2 s; with a
    // time-out of 0, only the overall deadline counts.
    if (overall) deadline = std::min(deadline, *overall);
    FChannel.SetExchangeDeadline(deadline);
  }
  ~TExchangeDeadline() {
    if (FActive) FChannel.ClearExchangeDeadline();
  }
  TExchangeDeadline(const TExchangeDeadline&) = delete;
  TExchangeDeadline& operator=(const TExchangeDeadline&) = delete;

 private:
  THalvernRemoteChannel& FChannel;
  bool FActive;
};

}  // namespace

THalvernRemoteClient::THalvernRemoteClient(THalvernRemoteChannel* channel) : FChannel(channel) {}

THalvernRemoteClient::~THalvernRemoteClient() {
  // Keep-alive is switched off first, so no tick starts an exchange while the logoff and the
  // release below use the channel.
  SetKeepAlive(false);
  try {
    Logoff();
  } catch (...) {
    // Only an OnError handler that raises gets here; a destructor cannot pass it on.
  }
  // The held connection is let go last, after the logoff exchange has used it.
  ReleaseConnection();
}

// --- session and log ------------------------------------------------------------------

TGUID THalvernRemoteClient::SessionID() const {
  THalvernLockGuard guard(FSessionLock);
  return FSessionID;
}

void THalvernRemoteClient::SetSessionID(const TGUID& value) {
  THalvernLockGuard guard(FSessionLock);
  FSessionID = value;
}

bool THalvernRemoteClient::EntriesLogged() {
  return HalvernLogManager().IsTypeLogged(letDebugInfo);
}

void THalvernRemoteClient::LogSession(std::string_view text) {
  // The check comes first, so no text is built when debug entries are not logged.
  if (!EntriesLogged()) return;
  LogText(SessionID().ToString() + " " + std::string(text));
}

void THalvernRemoteClient::LogText(std::string_view text) {
  HalvernLogManager().AddEntry(letDebugInfo, text, kHalvernRemotingLogNamespace);
}

void THalvernRemoteClient::DoError(const std::exception& e, THalvernRemoteClientAction& action) {
  if (OnError) OnError(this, e, action);
}

void THalvernRemoteClient::DoLogin() {
  if (OnLogin) OnLogin(this);
}

// --- the frame of an exchange ----------------------------------------------------------

void THalvernRemoteClient::RunExchange(const TExchange& exchange) {
  TExchangeCount under_way(FExchangesUnderWay);
  // The deadline is set before Open, so the connect is bounded. It is destroyed last, so it is
  // cleared only after Close has written the closing byte.
  TExchangeDeadline deadline(*FChannel, FExchangeTimeout, Deadline());
  FChannel->Open();
  bool closing = false;
  try {
    {
      // The lock covers the writer, the reader and the whole body, so bytes from another thread
      // cannot interleave with this exchange; it ends before Close.
      THalvernRemoteChannel::TScopedLock lock(*FChannel);
      std::unique_ptr<THalvernWriter> writer = FChannel->CreateWriter();
      std::unique_ptr<THalvernReader> reader = FChannel->CreateReader();
      reader->SetReadLimit(FMaxResponseSize);
      exchange(*writer, *reader);
    }
    // Set before Close so that, if Close itself raises, the handler does not call Close a second
    // time and take away another user's count.
    closing = true;
    FChannel->Close();
  } catch (...) {
    if (!closing) {
      try {
        FChannel->Close();
      } catch (...) {
        // The exchange's own error is the one that matters; Close has
        // disconnected all the same.
      }
    }
    throw;
  }
}

void THalvernRemoteClient::WithRetry(const std::function<void()>& attempt) {
  for (;;) {
    // Each attempt starts with caRaiseException, so an OnError that leaves the action unchanged
    // makes the error propagate.
    THalvernRemoteClientAction action = caRaiseException;
    PauseKeepAlive();
    try {
      // State the attempt captures by reference, such as the body encoded in CallInto, carries
      // over into the next attempt.
      attempt();
    } catch (const std::exception& e) {
      // The timer stays stopped after a failure until an exchange succeeds.
      DoError(e, action);
      if (action == caRetry) continue;
      throw;
    }
    // Only a successful attempt re-enables the timer, and then only when keep-alive is still
    // switched on.
    ResumeKeepAlive();
    return;
  }
}

// Example: with a held connection and no exchange running, RefCount is 1 against an allowance of
// 1, so the channel is not busy; a second user raises it to 2 and makes it busy.
bool THalvernRemoteClient::ChannelBusy() {
  // RefCount waits for the channel's lock, which an exchange holds
  // throughout, so this client's own exchanges are counted without it; the
  // client's own hold of the connection is no other user.
  return FExchangesUnderWay > 0 || FChannel->RefCount() > (FHoldsConnection ? 1 : 0);
}

void THalvernRemoteClient::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  // A tick count of 0 means no deadline, so a deadline that falls exactly on the clock's epoch is
  // stored as 1 tick to stay set.
  FDeadlineTicks = std::max<int64_t>(deadline.time_since_epoch().count(), 1);
}

void THalvernRemoteClient::ClearDeadline() {
  FDeadlineTicks = 0;
}

std::optional<std::chrono::steady_clock::time_point> THalvernRemoteClient::Deadline() const {
  const int64_t ticks = FDeadlineTicks;
  if (ticks == 0) return std::nullopt;
  return TSteadyTime(std::chrono::steady_clock::duration(ticks));
}

// --- a held connection -----------------------------------------------------------------

void THalvernRemoteClient::HoldConnection() {
  // Opening only once makes repeated calls harmless; without a channel there is nothing to hold.
  if (FChannel == nullptr || FHoldsConnection) return;
  TExchangeDeadline deadline(*FChannel, FExchangeTimeout, Deadline());
  FChannel->Open();
  FHoldsConnection = true;
}

void THalvernRemoteClient::ReleaseConnection() {
  // exchange(false) reads and clears the flag in one step, so of two calls only one reaches Close.
  if (FChannel == nullptr || !FHoldsConnection.exchange(false)) return;
  TExchangeDeadline deadline(*FChannel, FExchangeTimeout, Deadline());
  try {
    FChannel->Close();
  } catch (const std::exception&) {
    // The peer has gone; Close has disconnected all the same.
  }
}

// --- login and call --------------------------------------------------------------------

void THalvernRemoteClient::LoginOn(THalvernWriter& writer, THalvernReader& reader) {
  // Version, user name and password leave together with the command byte as one message.
  Send(writer, [this](THalvernWriter& w) {
    w.WriteByte(cmdLogin);
    w.WriteString(std::string_view(FVersion));
    w.WriteString(std::string_view(FUserName));
    w.WriteString(std::string_view(FPassword));
  });
  const uint8_t status = reader.ReadByte();
  switch (status) {
    case kHalvernStatusOk:
      SetSessionID(reader.ReadGuid());
      LogSession("Login successfull");
      // The Boolean says whether a user profile follows; without one, the workspace is cleared so
      // no earlier user's profile remains.
      if (reader.ReadBoolean()) {
        reader.ReadObjectProperties(FUserWorkspace);
        LogSession("User profile available");
      } else {
        FUserWorkspace.Clear();
        LogSession("User profile not available");
      }
      // OnLogin fires only after both the session and the profile have been set.
      DoLogin();
      return;
    case kHalvernStatusClientTooOld:
      // Every refused login clears the session and raises with the server's status byte as the
      // error code.
      SetSessionID(TGUID{});
      LogText("Client too old. Please update your client.");
      throw EHalvernRemoteError(kClientTooOldMessage, status);
    case kHalvernStatusServerTooOld:
      SetSessionID(TGUID{});
      LogText("Server too old. Please update your server.");
      throw EHalvernRemoteError(kServerTooOldMessage, status);
    default:
      SetSessionID(TGUID{});
      LogText("Login not successfull");
      throw EHalvernRemoteError(kLoginFailedMessage, status);
  }
}

void THalvernRemoteClient::CallOn(THalvernWriter& writer, THalvernReader& reader,
                                  THalvernRemoteRequest& request, int32_t param_count,
                                  std::vector<uint8_t>& body, bool& body_encoded,
                                  THalvernRemoteResponse& response) {
  // `renewals` counts this call's session-unknown replies; once it reaches kMaxSessionRenewals,
  // such a reply raises instead of leading to another login.
  for (int renewals = 0;; ++renewals) {
    // Logs in on the same connection whenever Disconnected says so, including after a
    // session-unknown reply has cleared the session.
    if (Disconnected()) LoginOn(writer, reader);
    if (EntriesLogged()) {
      LogSession("Request " + std::to_string(request.ServiceID()) + "." +
                 std::to_string(request.ID()) + " with " + std::to_string(param_count) + " params");
    }
    const TGUID session = SessionID();
    // The call header goes first. The body is sent only when the server accepts the session, and a
    // second status byte answers the body; a refusal of the header skips straight to the switch.
    Send(writer, [&session](THalvernWriter& w) {
      w.WriteByte(cmdCall);
      w.WriteGuid(session);
    });
    uint8_t status = reader.ReadByte();
    if (status == kHalvernStatusOk) {
      // Encoded once per call: writing empties the request's queue, and a
      // repeated call must carry the same values.
      if (!body_encoded) {
        body = Encode([&request](THalvernWriter& w) { w.WriteObjectProperties(&request); });
        body_encoded = true;
      }
      // Progress is reported only while the body is sent and the response read; it is then
      // switched off so other transfers stay silent.
      writer.OnProgress = OnProgress;
      SendBytes(writer, body);
      writer.OnProgress = nullptr;
      status = reader.ReadByte();
    }
    switch (status) {
      case kHalvernStatusOk:
        // Cleared before reading, because ReadFields leaves the message of a code-0 response
        // untouched.
        response.Clear();
        reader.OnProgress = OnProgress;
        reader.ReadObjectProperties(response);
        reader.OnProgress = nullptr;
        if (EntriesLogged()) {
          LogSession("Response with " + std::to_string(response.ParamsQueue().Size()) + " params");
        }
        return;
      case kHalvernStatusNoSuchService:
        LogSession("Service " + std::to_string(request.ServiceID()) + " not available");
        throw EHalvernRemoteError(kServiceNotFoundMessage, status);
      case kHalvernStatusSessionUnknown:
        SetSessionID(TGUID{});
        LogSession("Session not available");
        if (renewals >= kMaxSessionRenewals)
          throw EHalvernRemoteError(kUnknownErrorMessage, status);
        continue;
      default:
        // Any other status is reported with kUnknownErrorCode, not with the byte received.
        throw EHalvernRemoteError(kUnknownErrorMessage, kUnknownErrorCode);
    }
  }
}

void THalvernRemoteClient::CallInto(THalvernRemoteRequest& request,
                                    THalvernRemoteResponse& response) {
  // Without a channel nothing happens, and the response stays as it was.
  if (FChannel == nullptr) return;
  // The count is taken before the first attempt, because encoding the body empties the request's
  // queue.
  const int32_t param_count = request.ParamsQueue().Size();
  // body and body_encoded live outside WithRetry, so a retried attempt resends the bytes encoded
  // the first time.
  std::vector<uint8_t> body;
  bool body_encoded = false;
  WithRetry([&] {
    RunExchange([&](THalvernWriter& writer, THalvernReader& reader) {
      CallOn(writer, reader, request, param_count, body, body_encoded, response);
    });
  });
}

std::unique_ptr<THalvernRemoteResponse> THalvernRemoteClient::Call(THalvernRemoteRequest& request) {
  auto response = std::make_unique<THalvernRemoteResponse>();
  CallInto(request, *response);
  return response;
}

void THalvernRemoteClient::Call() {
  // Cleared first so a failed call leaves no old results; the request is cleared on both paths, so
  // the next Call starts with an empty queue.
  FResponse.Clear();
  try {
    CallInto(FRequest, FResponse);
  } catch (...) {
    FRequest.Clear();
    throw;
  }
  FRequest.Clear();
}

void THalvernRemoteClient::Login() {
  if (FChannel == nullptr || Connected()) return;
  WithRetry([this] {
    RunExchange(
        [this](THalvernWriter& writer, THalvernReader& reader) { LoginOn(writer, reader); });
  });
}

// --- logoff, ping, keep-alive ----------------------------------------------------------

void THalvernRemoteClient::Logoff() {
  // Logoff raises nothing: OnError may ask for a retry, and any other answer ends it quietly,
  // which lets the destructor call it.
  if (FChannel == nullptr || Disconnected()) return;
  for (;;) {
    try {
      RunExchange([this](THalvernWriter& writer, THalvernReader& reader) {
        const TGUID session = SessionID();
        Send(writer, [&session](THalvernWriter& w) {
          w.WriteByte(cmdLogoff);
          w.WriteGuid(session);
        });
        const uint8_t status = reader.ReadByte();
        LogSession(status == kHalvernStatusOk ? "Logoff successfull" : "Logoff not successfull");
        // The session is dropped whatever status came back, so the session ID is empty even after
        // a refused logoff.
        SetSessionID(TGUID{});
      });
      return;
    } catch (const std::exception& e) {
      THalvernRemoteClientAction action = caRaiseException;
      DoError(e, action);
      if (action != caRetry) return;
    }
  }
}

void THalvernRemoteClient::Ping() {
  // Skipped while the channel is in use, so a ping never waits behind another exchange.
  if (FChannel == nullptr || ChannelBusy()) return;
  uint8_t status = kHalvernStatusOk;
  RunExchange([&status](THalvernWriter& writer, THalvernReader& reader) {
    Send(writer, [](THalvernWriter& w) { w.WriteByte(cmdPing); });
    status = reader.ReadByte();
    LogText(status == kHalvernStatusOk ? "Ping successfull" : kPingFailedText);
  });
  // Raised only after RunExchange has closed the channel, so a refused ping leaves the channel's
  // count as it found it.
  if (status != kHalvernStatusOk) throw EHalvernRemoteError(kPingFailedText, status);
}

uint8_t THalvernRemoteClient::KeepAliveOn(THalvernWriter& writer, THalvernReader& reader) {
  const TGUID session = SessionID();
  Send(writer, [&session](THalvernWriter& w) {
    w.WriteByte(cmdKeepAlive);
    w.WriteGuid(session);
  });
  const uint8_t status = reader.ReadByte();
  LogSession(status == kHalvernStatusOk ? "KeepAlive successfull" : "KeepAlive not successfull");
  return status;
}

void THalvernRemoteClient::ForceKeepAlive() {
  if (FChannel == nullptr || Disconnected() || ChannelBusy()) return;
  uint8_t status = kHalvernStatusOk;
  RunExchange([&](THalvernWriter& writer, THalvernReader& reader) {
    status = KeepAliveOn(writer, reader);
  });
  // Unlike inside a tick, SetKeepAlive may free the timer here, because this does not run from the
  // timer's own event.
  if (status != kHalvernStatusOk) SetKeepAlive(false);
}

void THalvernRemoteClient::KeepAliveTick(THalvernTimer& timer) {
  if (FChannel == nullptr || Disconnected() || ChannelBusy()) return;
  uint8_t status = kHalvernStatusOk;
  // An error ends the timer's thread; the next exchange that succeeds starts
  // it again.
  RunExchange([&](THalvernWriter& writer, THalvernReader& reader) {
    status = KeepAliveOn(writer, reader);
  });
  if (status == kHalvernStatusOk) return;
  // The timer cannot be freed from inside its own event: it is only
  // disabled here, and freed by the next SetKeepAlive or the destructor.
  FKeepAlive = false;
  timer.SetEnabled(false);
}

void THalvernRemoteClient::SetKeepAlive(bool value) {
  THalvernLockGuard guard(FKeepAliveLock);
  // Switching on while keep-alive is on and a timer exists keeps the running timer; every other
  // call frees the timer and, when switching on, builds a new one.
  if (value && FKeepAlive && FKeepAliveTimer) return;
  // Also frees a timer that a refused keep-alive has only disabled.
  FKeepAliveTimer.reset();
  FKeepAlive = value;
  if (!value) return;
  auto timer = std::make_unique<THalvernTimer>();
  // The client has no message loop to hand ticks to.
  timer->SetSynchronized(false);
  timer->SetInterval(FKeepAliveInterval);
  timer->SetOnTimer(
      [this](THalvernObject* sender) { KeepAliveTick(*static_cast<THalvernTimer*>(sender)); });
  timer->SetEnabled(true);
  FKeepAliveTimer = std::move(timer);
}

void THalvernRemoteClient::SetKeepAliveInterval(uint32_t value) {
  THalvernLockGuard guard(FKeepAliveLock);
  FKeepAliveInterval = value;
  // A running timer takes the new interval at once; otherwise the interval applies to the next
  // timer built.
  if (FKeepAliveTimer) FKeepAliveTimer->SetInterval(value);
}

void THalvernRemoteClient::PauseKeepAlive() {
  THalvernLockGuard guard(FKeepAliveLock);
  if (FKeepAliveTimer) FKeepAliveTimer->SetEnabled(false);
}

void THalvernRemoteClient::ResumeKeepAlive() {
  THalvernLockGuard guard(FKeepAliveLock);
  // A timer that a refused keep-alive disabled stays off, because that refusal also set FKeepAlive
  // to false.
  if (FKeepAlive && FKeepAliveTimer) FKeepAliveTimer->SetEnabled(true);
}
