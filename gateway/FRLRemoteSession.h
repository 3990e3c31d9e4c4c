// TFRLRemoteSession: what one conversation with the central server needs:
// the TCP channel to the configured server, the remote client with the
// gateway's client version, exchange time-out and credentials, and the
// storage service proxy on that client.
//
// Its owner ends the session with LogOff, an exchange of its own with a
// deadline: the logoff only tidies up on the server, which ends idle
// sessions by itself, so a stalled server must not hold it for a whole
// exchange time-out (kFRLLogoffDeadline, or an earlier one when the gateway
// stops). Freeing it talks to nobody: a session freed without LogOff gives
// its client's own logoff no time at all, so that no destructor waits for
// the server.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"

class TFRLInfoServerOptions;

// The client version the gateway logs in with.
inline constexpr const char* kFRLClientVersion = kHalvernClientVersion;
// The longest the logoff of a freed session may take.
inline constexpr std::chrono::seconds kFRLLogoffDeadline{5};

struct TFRLRemoteSession {
  // For the server of `options`, logging in as `user_name` with `password`.
  TFRLRemoteSession(const TFRLInfoServerOptions& options, std::string user_name,
                    std::string password);
  TFRLRemoteSession(const TFRLRemoteSession&) = delete;
  TFRLRemoteSession& operator=(const TFRLRemoteSession&) = delete;
  ~TFRLRemoteSession();

  // Tells the server that the session ends and ends the held connection,
  // waiting for the server no longer than `deadline`; never raises. Nothing
  // happens when the client has no session and holds no connection.
  void LogOff(std::chrono::steady_clock::time_point deadline);
  // LogOff with the logoff's own deadline, kFRLLogoffDeadline from now.
  void LogOff();

  // Declared in this order so that they are freed proxy first, channel last.
  std::unique_ptr<THalvernTCPRemoteChannel> Channel;
  std::unique_ptr<THalvernRemoteClient> Client;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> Proxy;
};
