/*
 * Opens and closes one TCP socket for the remote channel, and hands out readers and writers bound
 * to that socket. DoConnect limits the socket's connect timeout to the time left before the
 * exchange deadline. Connect and disconnect both empty the receive buffer that readers share, so
 * bytes from an earlier connection never reach a reader of the next one. Readers and writers take
 * the deadline as it is when they are created.
 */
#include "remote/HalvernTCPRemoteChannel.h"

#include <algorithm>

THalvernTCPRemoteChannel::THalvernTCPRemoteChannel()
    : FSocket(std::make_unique<THalvernTCPSocket>()) {}

THalvernTCPRemoteChannel::~THalvernTCPRemoteChannel() {
  try {
    Close();
  } catch (const std::exception&) {
    // The peer has gone; Close has disconnected all the same.
  }
}

std::unique_ptr<THalvernReader> THalvernTCPRemoteChannel::CreateReader() {
  auto reader = std::make_unique<THalvernTCPSocketReader>(*FSocket, FReceiveBuffer);
  reader->SetDeadline(ExchangeDeadline());
  return reader;
}

std::unique_ptr<THalvernWriter> THalvernTCPRemoteChannel::CreateWriter() {
  auto writer = std::make_unique<THalvernTCPSocketWriter>(*FSocket);
  writer->SetDeadline(ExchangeDeadline());
  return writer;
}

void THalvernTCPRemoteChannel::DoDisconnect() {
  FReceiveBuffer.Clear();
  FSocket->CloseSocket();
}

void THalvernTCPRemoteChannel::DoConnect() {
  const THalvernDeadline deadline = ExchangeDeadline();
  // A deadline that has already passed fails with a timeout before the socket is touched.
  if (HalvernDeadlinePassed(deadline)) throw EHalvernSocketError(kSocketErrorTimedOut);
  // The connect waits no longer than the exchange may last.
  int32_t connect_timeout = FConnectTimeOut;
  if (deadline) {
    // The time left is kept at 1 or more, so a deadline that is about to pass never becomes a zero
    // timeout.
    const int32_t left = std::max(HalvernSliceTimeOut(-1, deadline), 1);
    // A configured timeout of 0 or less sets no limit of its own, so the time left is used.
    // Otherwise the smaller value wins: 10000 ms configured with 2500 ms left gives 2500.
    connect_timeout = connect_timeout > 0 ? std::min(connect_timeout, left) : left;
  }
  FSocket->SetConnectTimeOut(connect_timeout);
  FReceiveBuffer.Clear();
  try {
    FSocket->CreateSocket();
    FSocket->EnableNoDelay(FEnableNoDelay);
    FSocket->Connect();
  } catch (...) {
    // A socket that was only half set up is closed before the error goes on to the caller.
    FSocket->CloseSocket();
    throw;
  }
}
