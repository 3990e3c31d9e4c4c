#include "remote/HalvernSocketStreaming.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

// --- THalvernSocketReceiveBuffer --------------------------------------------------------

int32_t THalvernSocketReceiveBuffer::Take(uint8_t* target, int32_t count) {
  const int32_t taken = std::min(count, Size());
  if (taken <= 0) return 0;
  std::memcpy(target, FData.get() + FBegin, static_cast<size_t>(taken));
  FBegin += taken;
  return taken;
}

int32_t THalvernSocketReceiveBuffer::Fill(THalvernTCPSocket& socket) {
  if (!FData) FData = std::make_unique_for_overwrite<uint8_t[]>(kCapacity);
  Clear();
  const int32_t got = socket.Recv(FData.get(), kCapacity);
  if (got > 0) FEnd = got;
  return got;
}

// --- THalvernTCPSocketReader -----------------------------------------------------------

THalvernTCPSocketReader::THalvernTCPSocketReader(THalvernTCPSocket& socket)
    : FSocket(socket), FBuffer(FOwnBuffer) {}

THalvernTCPSocketReader::THalvernTCPSocketReader(THalvernTCPSocket& socket,
                                                 THalvernSocketReceiveBuffer& buffer)
    : FSocket(socket), FBuffer(buffer) {}

bool THalvernTCPSocketReader::CanRead() {
  return FBuffer.Size() > 0 || FSocket.Poll(FTimeOut, ssmRead);
}

bool THalvernTCPSocketReader::ReceiveRound(uint8_t* target, int32_t missing, int32_t& received) {
  if (!FSocket.Poll(HalvernSliceTimeOut(FTimeOut, FDeadline), ssmRead)) {
    if (HalvernDeadlinePassed(FDeadline)) throw EHalvernSocketError(kSocketErrorTimedOut);
    return true;  // a silent slice: the caller reports progress and waits again
  }
  // A large value goes straight to its place; copying it through the buffer gains nothing.
  if (missing >= THalvernSocketReceiveBuffer::kCapacity) {
    const int32_t got = FSocket.Recv(target, missing);
    if (got > 0) received += got;
    return got > 0;
  }
  if (FBuffer.Fill(FSocket) <= 0) return false;
  received += FBuffer.Take(target, missing);
  return true;
}

int32_t THalvernTCPSocketReader::Read(void* buffer, int32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t received = 0;
  while (received < count) {
    if (FBuffer.Size() > 0) {
      received += FBuffer.Take(bytes + received, count - received);
    } else if (!ReceiveRound(bytes + received, count - received, received)) {
      break;  // the peer closed: the typed read reports the missing bytes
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
    // A socket with room takes the piece at once, so it is offered first;
    // only a full socket is waited for, a slice at a time.
    const int32_t piece = std::min(count - sent, kHalvernMaxSendSize);
    const int32_t done = FSocket.SendWithoutWaiting(bytes + sent, piece);
    if (done > 0) {
      sent += done;
    } else if (done == 0) {
      break;
    } else if (!FSocket.Poll(HalvernSliceTimeOut(FTimeOut, FDeadline), ssmWrite) &&
               HalvernDeadlinePassed(FDeadline)) {
      throw EHalvernSocketError(kSocketErrorTimedOut);
    }
    DoProgress(count, sent);
  }
  return sent;
}
