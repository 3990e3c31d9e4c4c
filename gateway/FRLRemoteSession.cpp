/*
 * Builds one session's channel, client and proxy for the configured server and ends it with a
 * bounded logoff; the destructor only cuts the client's deadline to now and sends nothing itself.
 */
#include "gateway/FRLRemoteSession.h"

#include <utility>

#include "gateway/FRLRemoteCall.h"
#include "options/FRLInfoServerOptions.h"

TFRLRemoteSession::TFRLRemoteSession(const TFRLInfoServerOptions& options, std::string user_name,
                                     std::string password)
    : Channel(std::make_unique<THalvernTCPRemoteChannel>()) {
  Channel->SetRemoteHost(options.ServerAddress());
  Channel->SetRemotePort(static_cast<uint16_t>(options.ServerPort()));
  // The client holds a raw pointer to the channel and the proxy one to the client, so each is made
  // only after what it points to.
  Client = std::make_unique<THalvernRemoteClient>(Channel.get());
  Client->SetVersion(kFRLClientVersion);
  Client->SetExchangeTimeout(FRLExchangeTimeout());
  Client->SetUserName(std::move(user_name));
  Client->SetPassword(std::move(password));
  Proxy = std::make_unique<THalvernRemoteStorageServiceProxy>(Client.get(), nullptr);
}

TFRLRemoteSession::~TFRLRemoteSession() {
  // Already passed: what the client's destructor would still send fails
  // before it waits for anything.
  Client->SetDeadline(std::chrono::steady_clock::now());
}

void TFRLRemoteSession::LogOff(std::chrono::steady_clock::time_point deadline) {
  // Set before Logoff so that both the logoff message and ReleaseConnection wait no longer than
  // this deadline.
  Client->SetDeadline(deadline);
  Client->Logoff();
  Client->ReleaseConnection();
}

void TFRLRemoteSession::LogOff() {
  LogOff(std::chrono::steady_clock::now() + kFRLLogoffDeadline);
}
