// A raw connection to the reference server, for tests whose client does not
// follow the conversation: it writes whatever the test composes and reads
// byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>

#include "remote/HalvernSockets.h"
#include "support/ByteHelpers.h"

// A raw connection for clients that do not follow the conversation.
class TRawConnection {
 public:
  explicit TRawConnection(uint16_t port) {
    FSocket.SetRemoteHost("127.0.0.1");
    FSocket.SetRemotePort(port);
    FSocket.Connect();
    // A server that never answers fails the test instead of hanging it.
    FSocket.SetRecvTimeOut(20000);
  }

  void Send(const std::function<void(THalvernWriter&)>& write) {
    const TBytes bytes = WrittenBytes(write);
    ASSERT_EQ(FSocket.Send(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  }
  // Sends nothing more, as a client that half-closes after its request.
  void ShutDownSending() { shutdown(static_cast<int>(FSocket.Handle()), SHUT_WR); }
  // One byte from the server; -1 when it closed the connection.
  int ReceiveByte() {
    uint8_t byte = 0;
    return FSocket.Recv(&byte, 1) == 1 ? byte : -1;
  }
  // Reads until the server closes; the count of bytes that came before.
  int BytesUntilClosed() {
    int count = 0;
    while (ReceiveByte() >= 0) ++count;
    return count;
  }

 private:
  THalvernTCPSocket FSocket;
};
