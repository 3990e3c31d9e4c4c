#include "configtool/ConnectionFailure.h"

#include "configtool/ConnectionTestTexts.h"
#include "foundation/HalvernBuiltInText.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteProtocol.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernSockets.h"

namespace {

// The exception's own message on one line: socket and system messages put
// their explanation on a second line after CR LF.
std::string OneLine(const std::exception& error) {
  std::string text;
  for (const char* c = error.what(); *c != '\0'; ++c) {
    if (*c == '\r' && c[1] == '\n') continue;
    text += *c == '\n' ? ' ' : *c;
  }
  return text;
}

std::string Unexpected(const std::exception& error) {
  return HalvernBuiltInFormat(kUnexpectedErrorText, {OneLine(error)});
}

std::string SocketFailureText(const EHalvernSocketError& error,
                              const TConnectionFailureContext& context) {
  switch (error.ErrorCode()) {
    case kSocketErrorHostNotFound:
    case kSocketErrorNoData:
      return HalvernBuiltInFormat(kUnknownHostText, {context.HostName});
    case kSocketErrorTryAgain:
    case kSocketErrorNoRecovery:
      return HalvernBuiltInFormat(kResolverFailedText, {context.HostName, error.ErrorMsg()});
    case kSocketErrorTimedOut:
      return HalvernBuiltInFormat(kNoAnswerText, {std::to_string(context.WaitSeconds)});
    case kSocketErrorConnectionRefused:
      return HalvernBuiltInFormat(kConnectionRefusedText, {context.Endpoint});
    case kSocketErrorHostUnreachable:
    case kSocketErrorNetworkUnreachable:
      return HalvernBuiltInFormat(kUnreachableText, {context.Endpoint});
    case kSocketErrorConnectionReset:
    case kSocketErrorConnectionAborted:
    case kSocketErrorNotConnected:
    case kSocketErrorShutdown:
      return HalvernBuiltInText(kConnectionEndedText);
    default:
      return Unexpected(error);
  }
}

// The login's refusals by their status; any other than the two version
// checks is a refusal of the user name or password.
std::string LoginRefusalText(const EHalvernRemoteError& error,
                             const TConnectionFailureContext& context) {
  switch (error.ErrorCode()) {
    case kHalvernStatusClientTooOld:
      return HalvernBuiltInFormat(kClientVersionTooOldText, {context.ClientVersion});
    case kHalvernStatusServerTooOld:
      return HalvernBuiltInFormat(kClientVersionTooNewText, {context.ClientVersion});
    default:
      return HalvernBuiltInFormat(kWrongCredentialsText, {context.UserName});
  }
}

std::string RemoteFailureText(const EHalvernRemoteError& error,
                              const TConnectionFailureContext& context) {
  if (dynamic_cast<const EHalvernRemoteStorageServiceError*>(&error) != nullptr) {
    return HalvernBuiltInFormat(kPageCallRefusedText, {context.FileText, OneLine(error)});
  }
  // A call may log in again on the way (a session the server forgot), so
  // a login refusal can come from the page call's step too.
  const bool login_status = error.ErrorCode() == kHalvernStatusClientTooOld ||
                            error.ErrorCode() == kHalvernStatusServerTooOld ||
                            context.Step == csLogin;
  if (login_status) return LoginRefusalText(error, context);
  if (error.ErrorCode() == kHalvernStatusNoSuchService)
    return HalvernBuiltInText(kNoPageServiceText);
  return Unexpected(error);
}

}  // namespace

std::string ConnectionFailureText(const std::exception& error,
                                  const TConnectionFailureContext& context) {
  if (dynamic_cast<const EConnectionTestFailure*>(&error) != nullptr) return error.what();
  if (const auto* socket_error = dynamic_cast<const EHalvernSocketError*>(&error)) {
    return SocketFailureText(*socket_error, context);
  }
  // A message that broke off: the server closed the connection in the
  // middle of it.
  if (dynamic_cast<const EHalvernReaderError*>(&error) != nullptr ||
      dynamic_cast<const EHalvernWriterError*>(&error) != nullptr) {
    return HalvernBuiltInText(kConnectionEndedText);
  }
  if (const auto* remote_error = dynamic_cast<const EHalvernRemoteError*>(&error)) {
    return RemoteFailureText(*remote_error, context);
  }
  return Unexpected(error);
}
