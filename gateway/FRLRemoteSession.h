// TFRLRemoteSession: what one conversation with the central server needs:
// the TCP channel to the configured server, the remote client with the
// gateway's client version, exchange time-out and credentials, and the
// storage service proxy on that client.
//
// Freeing it frees the proxy, then the client (which logs off when it has a
// session), then the channel. The logoff gets a short deadline of its own
// (kFRLLogoffDeadline): it only tidies up on the server, which ends idle
// sessions by itself, so a stalled server must not hold it for a whole
// exchange time-out.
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

  // Declared in this order so that they are freed proxy first, channel last.
  std::unique_ptr<THalvernTCPRemoteChannel> Channel;
  std::unique_ptr<THalvernRemoteClient> Client;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> Proxy;
};
