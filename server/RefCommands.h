// TRefCommands: the commands of one connection's conversation, run once
// their message has arrived whole.
//
// Each command reads its values from the bytes of its message and gives the
// bytes of its answer, composed in memory and sent in one piece by the
// connection. A call takes two messages: the command with its session, which
// a known session answers with a first status, and then the request, which
// gets the second status and the response. Calls go to the storage service
// (4), whose custom calls 5 and 6 are answered by the page service and
// requests 1 to 4 by the storage of data storages, and to the workspace
// service (3) when the server has one; any other service gets status 3.
//
// The commands of one connection run one after another, each on whichever
// of the server's threads completed its message; the connection's strand
// orders them, so that the session of a call passes from its first message
// to its request without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HalvernStreaming.h"
#include "remote/HalvernClasses.h"
#include "server/RefPageService.h"
#include "server/RefProtocol.h"
#include "server/RefServerOptions.h"
#include "server/RefSessions.h"
#include "server/RefStorageService.h"
#include "server/RefUsers.h"
#include "server/RefWorkspaceService.h"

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
  // The longest a message may take to arrive once it has begun, and the
  // longest the client may take to receive an answer.
  std::chrono::milliseconds ReadTimeOut;
  // The longest wait for the next command, and the longest pause within a message.
  std::chrono::milliseconds IdleTimeOut;
  TRefServerStatistics& Statistics;
  // Requests 1 to 4 of the storage service; without it they get status 3.
  TRefStorageService* Storage = nullptr;
  // The workspace service; without it service 3 gets status 3.
  TRefWorkspaceService* Workspace = nullptr;
  // The most bytes one call's request may take on the wire.
  int64_t MaxRequestBytes = kRefMaxRequestBytes;
};

// What the connection does once an answer has gone out.
enum class TRefNext {
  // Waits for the next command.
  Command,
  // Waits for the request of the call that the answer let through.
  Request,
  // Ends the connection.
  Close,
};

struct TRefAnswer {
  std::vector<uint8_t> Bytes;
  TRefNext Next = TRefNext::Command;
};

class TRefCommands {
 public:
  // `peer` ("address:port") opens the connection's log lines.
  TRefCommands(const TRefConnectionContext& context, std::string peer);

  // Runs the command of one whole message: its command byte (1 to 5) and
  // its values. Never raises: a message that cannot be read ends the
  // connection unanswered, with a log line.
  TRefAnswer Run(std::vector<uint8_t> message);
  // Answers the request of the call that Run let through; never raises.
  TRefAnswer AnswerRequest(std::vector<uint8_t> request);

  // Writes an error line about this connection to the server's log.
  void Log(const std::string& text) const;

 private:
  // The answer that `run` composes with the reader of `message`; the
  // reader's failures end the connection.
  TRefAnswer Guarded(std::vector<uint8_t>& message,
                     const std::function<TRefAnswer(THalvernReader&)>& run);
  TRefAnswer Login(THalvernReader& reader);
  TRefAnswer Logoff(THalvernReader& reader);
  TRefAnswer Call(THalvernReader& reader);
  TRefAnswer KeepAlive(THalvernReader& reader);
  TRefAnswer Request(THalvernReader& reader);
  // The version check and the credentials: the login's status byte.
  uint8_t CheckLogin(const std::string& version, const std::string& user_name,
                     const std::string& password, std::optional<TRefUser>& user);
  // The response of the storage service to one request of `session`;
  // false when the request belongs to no service of this server.
  bool AnswerService(const TGUID& session, const TRefUser& user, THalvernRemoteRequest& request,
                     THalvernRemoteResponse& response);
  bool AnswerWorkspaceRequest(const TGUID& session, const TRefUser& user,
                              THalvernRemoteRequest& request, THalvernRemoteResponse& response);

  const TRefConnectionContext& FContext;
  std::string FPeer;
  // The call let through by its first status, until its request is answered.
  TGUID FCallSession;
  std::optional<TRefUser> FCallUser;
};
