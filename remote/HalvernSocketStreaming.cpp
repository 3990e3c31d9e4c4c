#include "remote/HalvernSocketStreaming.h"

#include <algorithm>

int32_t HalvernSliceTimeOut(int32_t timeout_ms, const THalvernDeadline& deadline) {
  if (!deadline) return timeout_ms;
  // Rounded up, so that a slice never ends just before the deadline and
  // spins through rounds of zero waits.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
          .count();
  const int32_t left_ms = static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
  return timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
}

bool HalvernDeadlinePassed(const THalvernDeadline& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// --- THalvernTCPSocketReader -----------------------------------------------------------

THalvernTCPSocketReader::THalvernTCPSocketReader(THalvernTCPSocket& socket) : FSocket(socket) {}

bool THalvernTCPSocketReader::CanRead() {
  return FSocket.Poll(FTimeOut, ssmRead);
}

int32_t THalvernTCPSocketReader::Read(void* buffer, int32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t received = 0;
  while (received < count) {
    if (FSocket.Poll(HalvernSliceTimeOut(FTimeOut, FDeadline), ssmRead)) {
      const int32_t got = FSocket.Recv(bytes + received, count - received);
      if (got <= 0) break;  // the peer closed: the typed read reports the missing bytes
      received += got;
    } else if (HalvernDeadlinePassed(FDeadline)) {
      throw EHalvernSocketError(kSocketErrorTimedOut);
    }
    DoProgress(count, received);
  }
  return received;
}

// --- THalvernTCPSocketWriter -----------------------------------------------------------

THalvernTCPSocketWriter::THalvernTCPSocketWriter(THalvernTCPSocket& socket) : FSocket(socket) {}

int32_t THalvernTCPSocketWriter::Write(const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t sent = 0;
  while (sent < count) {
    if (FSocket.Poll(HalvernSliceTimeOut(FTimeOut, FDeadline), ssmWrite)) {
      const int32_t piece = std::min(count - sent, kHalvernMaxSendSize);
      const int32_t done = FSocket.Send(bytes + sent, piece);
      if (done <= 0) break;
      sent += done;
    } else if (HalvernDeadlinePassed(FDeadline)) {
      throw EHalvernSocketError(kSocketErrorTimedOut);
    }
    DoProgress(count, sent);
  }
  return sent;
}
