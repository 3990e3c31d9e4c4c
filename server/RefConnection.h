// One client connection of the reference server: the server side of the
// remote-call conversation.
//
// The client opens every exchange with a command byte (1 login, 2 logoff,
// 3 call, 4 keep-alive, 5 ping) and ends the conversation with byte 0. A
// connection may carry several exchanges; it ends at byte 0, when the peer
// closes, when the peer sends something that is not a command, when the wait
// for the next command passes the idle time-out, or when an exchange takes
// longer than the read time-out: every connection holds a worker, so an idle
// one must not keep it. The login's texts are read only up to
// kRefMaxLoginTextUnits each, before any check, and a call's request only
// up to the context's MaxRequestBytes: a larger one ends the connection
// before its body is read, so no client makes the server hold more than
// that per connection. The server's answers are composed in memory and
// written in one piece. Calls go to the storage service (4), whose custom
// calls 5 and 6 are answered by the page service and requests 1 to 4 by the
// storage of data storages, and to the workspace service (3) when the server
// has one; any other service gets status 3.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "remote/HalvernClasses.h"
#include "remote/HalvernSocketStreaming.h"
#include "remote/HalvernSockets.h"
#include "server/RefPageService.h"
#include "server/RefServerOptions.h"
#include "server/RefSessions.h"
#include "server/RefStorageService.h"
#include "server/RefUsers.h"
#include "server/RefWorkspaceService.h"

// The log namespace of the server's own lines.
inline constexpr const char* kRefServerLogNamespace = "Ferulan.RefServer";

// Status bytes of the exchanges.
inline constexpr uint8_t kRefStatusOk = 0;
inline constexpr uint8_t kRefStatusLoginRefused = 1;
inline constexpr uint8_t kRefStatusNoSuchService = 3;
inline constexpr uint8_t kRefStatusSessionUnknown = 4;
inline constexpr uint8_t kRefStatusClientTooOld = 6;
inline constexpr uint8_t kRefStatusServerTooOld = 7;

// The most UTF-16 code units of each login text (version, user name,
// password): 64 KiB on the wire. A longer one ends the connection.
inline constexpr int32_t kRefMaxLoginTextUnits = 32 * 1024;

// The storage service and its custom calls.
inline constexpr uint16_t kRefStorageService = 4;
inline constexpr uint16_t kRefCustomCall = 5;
inline constexpr uint16_t kRefCustomCallNB = 6;
// Room for the largest compressed body and the request's other values.
inline constexpr int64_t kRefMaxRequestBytes = kRefMaxCompressedBody + (int64_t{1} << 20);

// The ErrorCode of a call that failed inside the server.
inline constexpr uint16_t kRefInternalErrorCode = 1;
inline constexpr const char* kRefInternalErrorMessage = "Interner Fehler des Servers.";

// Counts of what the server has served, for tests and benchmarks that
// look at how a client uses the server.
struct TRefServerStatistics {
  std::atomic<uint64_t> Connections{0};
  std::atomic<uint64_t> Logins{0};
  std::atomic<uint64_t> Logoffs{0};
  std::atomic<uint64_t> Calls{0};
  std::atomic<uint64_t> KeepAlives{0};
};

// What all connections of one server share.
struct TRefConnectionContext {
  const TRefUsers& Users;
  TRefSessions& Sessions;
  TRefPageService& Pages;
  TRefVersion MinVersion;
  // The longest one exchange may take.
  std::chrono::milliseconds ReadTimeOut;
  // The longest wait for the next command.
  std::chrono::milliseconds IdleTimeOut;
  // Set when the server stops: waits end at their next slice.
  const std::atomic<bool>& Stopping;
  TRefServerStatistics& Statistics;
  // Requests 1 to 4 of the storage service; without it they get status 3.
  TRefStorageService* Storage = nullptr;
  // The workspace service; without it service 3 gets status 3.
  TRefWorkspaceService* Workspace = nullptr;
  // The most bytes one call's request may take on the wire.
  int64_t MaxRequestBytes = kRefMaxRequestBytes;
};

class TRefConnection {
 public:
  TRefConnection(std::unique_ptr<THalvernTCPSocket> socket, const TRefConnectionContext& context);

  // Serves exchanges until the conversation ends; never raises. The socket
  // is closed afterwards.
  void Serve();

 private:
  // One exchange; false when the conversation is over.
  bool ServeExchange();
  void Login();
  void Logoff();
  void Call();
  void KeepAlive();
  void Ping();
  // The version check and the credentials: the login's status byte.
  uint8_t CheckLogin(const std::string& version, const std::string& user_name,
                     const std::string& password, std::optional<TRefUser>& user);
  // The response of the storage service to one request of `session`;
  // false when the request belongs to no service of this server.
  bool AnswerRequest(const TGUID& session, const TRefUser& user, THalvernRemoteRequest& request,
                     THalvernRemoteResponse& response);
  bool AnswerWorkspaceRequest(const TGUID& session, const TRefUser& user,
                              THalvernRemoteRequest& request, THalvernRemoteResponse& response);
  void WriteStatus(uint8_t status);
  void Send(const std::function<void(THalvernWriter&)>& write);
  void StartDeadline(std::chrono::milliseconds time_out);
  void Log(const std::string& text);

  std::unique_ptr<THalvernTCPSocket> FSocket;
  const TRefConnectionContext& FContext;
  THalvernTCPSocketReader FReader;
  THalvernTCPSocketWriter FWriter;
};
