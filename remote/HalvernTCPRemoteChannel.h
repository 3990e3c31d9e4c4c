// THalvernTCPRemoteChannel: the remote channel over one TCP connection to
// RemoteHost:RemotePort, made on the first Open and ended on the last Close.
//
// The no-delay option is set on every connect, to EnableNoDelay, so that the
// connection behaves the same whatever the system's default is. A connect
// waits at most ConnectTimeOut (10 s; shorter when the channel's exchange
// deadline comes first) and then fails with EHalvernSocketError 10060.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "remote/HalvernRemoteChannel.h"
#include "remote/HalvernSocketStreaming.h"
#include "remote/HalvernSockets.h"

class THalvernTCPRemoteChannel : public THalvernRemoteChannel {
 public:
  THalvernTCPRemoteChannel();
  // Closes once (a nested user's count stays), swallowing errors of the
  // closing byte: a destructor cannot raise. The socket is closed anyway.
  ~THalvernTCPRemoteChannel() override;

  bool EnableNoDelay() const { return FEnableNoDelay; }
  void SetEnableNoDelay(bool value) { FEnableNoDelay = value; }
  // The socket's peer address; takes effect at the next connect.
  const std::string& RemoteHost() const { return FSocket->RemoteHost(); }
  void SetRemoteHost(const std::string& remote_host) { FSocket->SetRemoteHost(remote_host); }
  uint16_t RemotePort() const { return FSocket->RemotePort(); }
  void SetRemotePort(uint16_t remote_port) { FSocket->SetRemotePort(remote_port); }
  // Milliseconds; see THalvernTCPSocket::ConnectTimeOut.
  int32_t ConnectTimeOut() const { return FConnectTimeOut; }
  void SetConnectTimeOut(int32_t timeout_ms) { FConnectTimeOut = timeout_ms; }

  // The channel's socket; active while the channel is open.
  THalvernTCPSocket& Socket() { return *FSocket; }

  // A socket reader / writer on the channel's socket, with the exchange
  // deadline as it is now. Readers share the connection's receive buffer,
  // so bytes one reader received ahead are there for the next.
  std::unique_ptr<THalvernReader> CreateReader() override;
  std::unique_ptr<THalvernWriter> CreateWriter() override;

 protected:
  // Shuts sending down, then closes the socket.
  void DoDisconnect() override;
  // Creates the socket, sets the no-delay option and connects; closes the
  // socket again and re-raises when one of them fails.
  void DoConnect() override;

 private:
  bool FEnableNoDelay = false;
  int32_t FConnectTimeOut = kHalvernDefaultConnectTimeOut;
  std::unique_ptr<THalvernTCPSocket> FSocket;
  // Emptied whenever a connection starts or ends.
  THalvernSocketReceiveBuffer FReceiveBuffer;
};
