/*
 * Runs the commands of one connection on the server side. Guarded reads each whole message through
 * a buffered reader over its bytes and turns any read failure into a Close answer with a log line.
 * Run dispatches on the first byte. Call checks the session and keeps its session and user in
 * FCallSession and FCallUser, answering with TRefNext::Request, so the next message goes to
 * AnswerRequest, which uses that state once. Answers are composed in memory through Composed.
 * Sessions, users, statistics and services come from the context shared by all connections.
 */
#include "server/RefCommands.h"

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernLogs.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "foundation/HalvernText.h"

namespace {

// The reads of a message are many and small; they are served from a buffer.
constexpr int32_t kReadBuffer = 4096;

// The bytes that `write` composes.
std::vector<uint8_t> Composed(const std::function<void(THalvernWriter&)>& write) {
  THalvernMemoryStream memory;
  {
    // The writer's scope ends before Extract, so anything it does on destruction happens before
    // the bytes are taken.
    THalvernStreamWriter writer(memory);
    write(writer);
  }
  return memory.Extract();
}

TRefAnswer Status(uint8_t status) {
  // A status-only answer is one byte, and the connection then waits for the next command.
  return TRefAnswer{{status}, TRefNext::Command};
}

TRefAnswer Dropped() {
  // Empty bytes with Close end the connection without an answer.
  return TRefAnswer{{}, TRefNext::Close};
}

}  // namespace

TRefCommands::TRefCommands(const TRefConnectionContext& context, std::string peer)
    : FContext(context), FPeer(std::move(peer)) {}

TRefAnswer TRefCommands::Run(std::vector<uint8_t> message) {
  return Guarded(message, [this](THalvernReader& reader) {
    const uint8_t command = reader.ReadByte();
    switch (command) {
      case kRefCommandLogin:
        return Login(reader);
      case kRefCommandLogoff:
        return Logoff(reader);
      case kRefCommandCall:
        return Call(reader);
      case kRefCommandKeepAlive:
        return KeepAlive(reader);
      case kRefCommandPing:
        // Ping needs no session and reads nothing more.
        return Status(kRefStatusOk);
      default:
        Log("connection dropped: unknown command " + std::to_string(command));
        return Dropped();
    }
  });
}

TRefAnswer TRefCommands::AnswerRequest(std::vector<uint8_t> request) {
  return Guarded(request, [this](THalvernReader& reader) { return Request(reader); });
}

TRefAnswer TRefCommands::Guarded(std::vector<uint8_t>& message,
                                 const std::function<TRefAnswer(THalvernReader&)>& run) {
  try {
    // The stream reads the message's bytes in place; the message is Run's or AnswerRequest's
    // by-value parameter, so it outlives the reader.
    THalvernBufferStream stream(message.data(), static_cast<int64_t>(message.size()));
    THalvernStreamReader reader(stream, kReadBuffer);
    return run(reader);
  } catch (const EHalvernReadLimitError& error) {
    Log("connection dropped, too much data: " + std::string(error.what()));
  } catch (const std::exception& error) {
    Log("connection dropped, unreadable data: " + std::string(error.what()));
  }
  return Dropped();
}

// --- exchanges --------------------------------------------------------------------------

TRefAnswer TRefCommands::Login(THalvernReader& reader) {
  // The three texts come in the fixed order version, user name, password, each bounded by
  // kRefMaxLoginTextUnits.
  const std::string version = reader.ReadString(kRefMaxLoginTextUnits);
  const std::string user_name = reader.ReadString(kRefMaxLoginTextUnits);
  const std::string password = reader.ReadString(kRefMaxLoginTextUnits);
  std::optional<TRefUser> user;
  const uint8_t status = CheckLogin(version, user_name, password, user);
  // A refusal answers only its status and keeps the connection waiting for commands, so the client
  // may log in again.
  if (status != kRefStatusOk) return Status(status);
  // A session is opened, and a login counted, only after all checks pass.
  const TGUID session = FContext.Sessions.Open(*user);
  ++FContext.Statistics.Logins;
  THalvernRemoteUserWorkspace profile;
  FContext.Users.FillProfile(*user, profile);
  // The answer is the ok status, the new session, a true flag and the user's profile properties,
  // in that order.
  return TRefAnswer{Composed([&](THalvernWriter& w) {
                      w.WriteByte(kRefStatusOk);
                      w.WriteGuid(session);
                      w.WriteBoolean(true);
                      w.WriteObjectProperties(&profile);
                    }),
                    TRefNext::Command};
}

uint8_t TRefCommands::CheckLogin(const std::string& version, const std::string& user_name,
                                 const std::string& password, std::optional<TRefUser>& user) {
  TRefVersion client_version;
  // A version that cannot be parsed is treated like one below the minimum.
  if (!TRefVersion::TryParse(version, client_version) || client_version < FContext.MinVersion) {
    Log("login refused: client version \"" + LogEscaped(version) + "\" too old");
    return kRefStatusClientTooOld;
  }
  // Only the major number is compared upward: with protocol major 2, a client version of 3.0 is
  // refused, while 2.9 passes if it meets the minimum.
  if (client_version.Major > kRefProtocolMajorVersion) {
    Log("login refused: client version \"" + LogEscaped(version) + "\" newer than this server");
    return kRefStatusServerTooOld;
  }
  // When the server has a workspace service, it authenticates in place of the user list.
  user = FContext.Workspace != nullptr ? FContext.Workspace->Authenticate(user_name, password)
                                       : FContext.Users.Authenticate(user_name, password);
  if (!user) {
    Log("login refused for user \"" + LogEscaped(user_name) + "\"");
    return kRefStatusLoginRefused;
  }
  return kRefStatusOk;
}

TRefAnswer TRefCommands::Logoff(THalvernReader& reader) {
  const TGUID session = reader.ReadGuid();
  // Logoffs are counted even when the session is unknown.
  ++FContext.Statistics.Logoffs;
  return Status(FContext.Sessions.Close(session) ? kRefStatusOk : kRefStatusSessionUnknown);
}

TRefAnswer TRefCommands::KeepAlive(THalvernReader& reader) {
  const TGUID session = reader.ReadGuid();
  ++FContext.Statistics.KeepAlives;
  return Status(FContext.Sessions.Use(session) ? kRefStatusOk : kRefStatusSessionUnknown);
}

TRefAnswer TRefCommands::Call(THalvernReader& reader) {
  const TGUID session = reader.ReadGuid();
  std::optional<TRefUser> user = FContext.Sessions.Use(session);
  // An unknown session gets its status with Next Command, so no request is expected after it.
  if (!user) return Status(kRefStatusSessionUnknown);
  ++FContext.Statistics.Calls;
  FCallSession = session;
  FCallUser = std::move(user);
  return TRefAnswer{{kRefStatusOk}, TRefNext::Request};
}

TRefAnswer TRefCommands::Request(THalvernReader& reader) {
  if (!FCallUser) {
    Log("connection dropped: a request without its call");
    return Dropped();
  }
  const TRefUser user = *FCallUser;
  // Resetting the user makes a second request without a new Call be dropped at the check above.
  FCallUser.reset();
  THalvernRemoteRequest request;
  // The limit is set before the request is read. A request larger than it raises inside
  // ReadObjectProperties, and Guarded then closes the connection.
  reader.SetReadLimit(FContext.MaxRequestBytes);
  reader.ReadObjectProperties(request);
  THalvernRemoteResponse response;
  if (!AnswerService(FCallSession, user, request, response)) {
    // An unknown service gets only a status, after its request has been read in full.
    return Status(kRefStatusNoSuchService);
  }
  return TRefAnswer{Composed([&](THalvernWriter& w) {
                      w.WriteByte(kRefStatusOk);
                      w.WriteObjectProperties(&response);
                    }),
                    TRefNext::Command};
}

bool TRefCommands::AnswerService(const TGUID& session, const TRefUser& user,
                                 THalvernRemoteRequest& request, THalvernRemoteResponse& response) {
  // Without a workspace service, service 3 falls through to the storage check below and gets
  // false.
  if (request.ServiceID() == kRefWorkspaceService && FContext.Workspace != nullptr) {
    return AnswerWorkspaceRequest(session, user, request, response);
  }
  if (request.ServiceID() != kRefStorageService) return false;
  const bool custom_call = request.ID() == kRefCustomCall || request.ID() == kRefCustomCallNB;
  // Custom calls go to the page service, so only the other requests need Storage.
  if (!custom_call && FContext.Storage == nullptr) return false;
  try {
    if (!custom_call) {
      FContext.Storage->Answer(session, user.Name, request, response);
      return true;
    }
    THalvernRemoteParamsQueue& values = request.ParamsQueue();
    // A custom call's parameters start with the file GUID; the rest of the queue goes to the page
    // service.
    const TGUID file_id = values.PopGuid();
    const std::string page =
        FContext.Pages.Answer(file_id, values, request.ID() == kRefCustomCallNB);
    response.ParamsQueue().PushString(page);
  } catch (const ERefServiceError& error) {
    // A service error passes its own code and message to the client. Any other failure is logged,
    // and the client gets only the fixed internal code and message.
    RefRefuse(response, error.ErrorCode(), error.what());
  } catch (const std::exception& error) {
    Log("storage request " + std::to_string(request.ID()) + " failed: " + error.what());
    RefRefuse(response, kRefInternalErrorCode, kRefInternalErrorMessage);
  }
  // Refusals still return true: the request got a response, which carries the refusal.
  return true;
}

bool TRefCommands::AnswerWorkspaceRequest(const TGUID& session, const TRefUser& user,
                                          THalvernRemoteRequest& request,
                                          THalvernRemoteResponse& response) {
  try {
    FContext.Workspace->Answer(session, user, request, response);
  } catch (const std::exception& error) {
    Log("workspace request " + std::to_string(request.ID()) + " failed: " + error.what());
    RefRefuse(response, kRefInternalErrorCode, kRefInternalErrorMessage);
  }
  return true;
}

void TRefCommands::Log(const std::string& text) const {
  // Every line is logged as an error and starts with the peer's address.
  HalvernLogManager().AddEntry(letError, FPeer + " " + text, kRefServerLogNamespace);
}
