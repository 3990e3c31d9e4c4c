#include "server/RefConnection.h"

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernLogs.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "foundation/HalvernText.h"

namespace {

// Waits are cut into slices this long so that a stopping server ends them soon.
constexpr int32_t kWaitSlice = 200;

}  // namespace

TRefConnection::TRefConnection(std::unique_ptr<THalvernTCPSocket> socket,
                               const TRefConnectionContext& context)
    : FSocket(std::move(socket)), FContext(context), FReader(*FSocket), FWriter(*FSocket) {
  const auto stop_when_asked = [this](const void*, int64_t, int64_t, bool& abort) {
    if (FContext.Stopping) abort = true;
  };
  FReader.SetTimeOut(kWaitSlice);
  FWriter.SetTimeOut(kWaitSlice);
  FReader.OnProgress = stop_when_asked;
  FWriter.OnProgress = stop_when_asked;
}

void TRefConnection::Serve() {
  try {
    while (ServeExchange()) {
    }
  } catch (const EHalvernReaderError&) {
    // The peer closed without the closing byte: nothing to answer.
  } catch (const EHalvernStreamAbort&) {
    // The server stops.
  } catch (const EHalvernReadLimitError& error) {
    Log("connection dropped, too much data: " + std::string(error.what()));
  } catch (const EHalvernSocketError& error) {
    Log("connection dropped: " + std::string(error.what()));
  } catch (const std::exception& error) {
    Log("connection dropped, unreadable data: " + std::string(error.what()));
  }
  FSocket->CloseSocket();
}

bool TRefConnection::ServeExchange() {
  StartDeadline(FContext.IdleTimeOut);
  const uint8_t command = FReader.ReadByte();
  StartDeadline(FContext.ReadTimeOut);
  switch (command) {
    case 0:
      return false;
    case 1:
      Login();
      return true;
    case 2:
      Logoff();
      return true;
    case 3:
      Call();
      return true;
    case 4:
      KeepAlive();
      return true;
    case 5:
      Ping();
      return true;
    default:
      Log("connection dropped: unknown command " + std::to_string(command));
      return false;
  }
}

void TRefConnection::StartDeadline(std::chrono::milliseconds time_out) {
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  FReader.SetDeadline(deadline);
  FWriter.SetDeadline(deadline);
}

// --- exchanges --------------------------------------------------------------------------

void TRefConnection::Login() {
  const std::string version = FReader.ReadString(kRefMaxLoginTextUnits);
  const std::string user_name = FReader.ReadString(kRefMaxLoginTextUnits);
  const std::string password = FReader.ReadString(kRefMaxLoginTextUnits);
  std::optional<TRefUser> user;
  const uint8_t status = CheckLogin(version, user_name, password, user);
  if (status != kRefStatusOk) {
    WriteStatus(status);
    return;
  }
  const TGUID session = FContext.Sessions.Open(*user);
  ++FContext.Statistics.Logins;
  THalvernRemoteUserWorkspace profile;
  FContext.Users.FillProfile(*user, profile);
  Send([&](THalvernWriter& w) {
    w.WriteByte(kRefStatusOk);
    w.WriteGuid(session);
    w.WriteBoolean(true);
    w.WriteObjectProperties(&profile);
  });
}

uint8_t TRefConnection::CheckLogin(const std::string& version, const std::string& user_name,
                                   const std::string& password, std::optional<TRefUser>& user) {
  TRefVersion client_version;
  if (!TRefVersion::TryParse(version, client_version) || client_version < FContext.MinVersion) {
    Log("login refused: client version \"" + LogEscaped(version) + "\" too old");
    return kRefStatusClientTooOld;
  }
  if (client_version.Major > kRefProtocolMajorVersion) {
    Log("login refused: client version \"" + LogEscaped(version) + "\" newer than this server");
    return kRefStatusServerTooOld;
  }
  user = FContext.Workspace != nullptr ? FContext.Workspace->Authenticate(user_name, password)
                                       : FContext.Users.Authenticate(user_name, password);
  if (!user) {
    Log("login refused for user \"" + LogEscaped(user_name) + "\"");
    return kRefStatusLoginRefused;
  }
  return kRefStatusOk;
}

void TRefConnection::Logoff() {
  const TGUID session = FReader.ReadGuid();
  ++FContext.Statistics.Logoffs;
  WriteStatus(FContext.Sessions.Close(session) ? kRefStatusOk : kRefStatusSessionUnknown);
}

void TRefConnection::KeepAlive() {
  const TGUID session = FReader.ReadGuid();
  ++FContext.Statistics.KeepAlives;
  WriteStatus(FContext.Sessions.Use(session) ? kRefStatusOk : kRefStatusSessionUnknown);
}

void TRefConnection::Ping() {
  WriteStatus(kRefStatusOk);
}

void TRefConnection::Call() {
  const TGUID session = FReader.ReadGuid();
  const std::optional<TRefUser> user = FContext.Sessions.Use(session);
  if (!user) {
    WriteStatus(kRefStatusSessionUnknown);
    return;
  }
  WriteStatus(kRefStatusOk);
  ++FContext.Statistics.Calls;
  THalvernRemoteRequest request;
  FReader.SetReadLimit(FContext.MaxRequestBytes);
  FReader.ReadObjectProperties(request);
  FReader.SetReadLimit(-1);
  THalvernRemoteResponse response;
  if (!AnswerRequest(session, *user, request, response)) {
    WriteStatus(kRefStatusNoSuchService);
    return;
  }
  Send([&](THalvernWriter& w) {
    w.WriteByte(kRefStatusOk);
    w.WriteObjectProperties(&response);
  });
}

bool TRefConnection::AnswerRequest(const TGUID& session, const TRefUser& user,
                                   THalvernRemoteRequest& request,
                                   THalvernRemoteResponse& response) {
  if (request.ServiceID() == kRefWorkspaceService && FContext.Workspace != nullptr) {
    return AnswerWorkspaceRequest(session, user, request, response);
  }
  if (request.ServiceID() != kRefStorageService) return false;
  const bool custom_call = request.ID() == kRefCustomCall || request.ID() == kRefCustomCallNB;
  if (!custom_call && FContext.Storage == nullptr) return false;
  try {
    if (!custom_call) {
      FContext.Storage->Answer(session, user.Name, request, response);
      return true;
    }
    THalvernRemoteParamsQueue& values = request.ParamsQueue();
    const TGUID file_id = values.PopGuid();
    const std::string page =
        FContext.Pages.Answer(file_id, values, request.ID() == kRefCustomCallNB);
    response.ParamsQueue().PushString(page);
  } catch (const ERefServiceError& error) {
    RefRefuse(response, error.ErrorCode(), error.what());
  } catch (const std::exception& error) {
    Log("storage request " + std::to_string(request.ID()) + " failed: " + error.what());
    RefRefuse(response, kRefInternalErrorCode, kRefInternalErrorMessage);
  }
  return true;
}

bool TRefConnection::AnswerWorkspaceRequest(const TGUID& session, const TRefUser& user,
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

// --- writing ----------------------------------------------------------------------------

void TRefConnection::WriteStatus(uint8_t status) {
  Send([status](THalvernWriter& w) { w.WriteByte(status); });
}

void TRefConnection::Send(const std::function<void(THalvernWriter&)>& write) {
  THalvernMemoryStream memory;
  {
    THalvernStreamWriter writer(memory);
    write(writer);
  }
  const std::vector<uint8_t> bytes = memory.Extract();
  const auto size = static_cast<int32_t>(bytes.size());
  if (FWriter.Write(bytes.data(), size) != size) throw EHalvernWriterError();
}

void TRefConnection::Log(const std::string& text) {
  HalvernLogManager().AddEntry(
      letError, FSocket->RemoteHost() + ":" + std::to_string(FSocket->RemotePort()) + " " + text,
      kRefServerLogNamespace);
}
