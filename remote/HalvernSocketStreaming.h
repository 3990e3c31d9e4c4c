// THalvernTCPSocketReader and THalvernTCPSocketWriter: the typed reader and
// writer of the binary encoding on a connected TCP socket.
//
// There is no framing: a value's bytes are read or written until all have
// moved. The reader asks the socket for whatever it holds (up to 64 KiB at a
// time) and serves values from that buffer, so a message of many small
// values costs a few receives instead of one wait and one receive per value;
// it waits only when the buffer is empty. The buffer may belong to the
// caller (a channel keeps one per connection, so that bytes received ahead
// survive the reader of one exchange). The writer sends what it is given.
// Both wait for the socket in slices of TimeOut milliseconds; a slice
// that passes without progress only reports progress (OnProgress, so that a
// handler can abort) and waits again, so a read ends only when all bytes have
// arrived, the peer closes, a socket call fails or a handler aborts.
//
// An optional deadline bounds one whole exchange: once it has passed, a read
// or write that still waits for the socket raises EHalvernSocketError 10060
// "Connection timed out". Without a deadline (the default) they wait as long
// as the peer keeps the connection.
//
// Neither owns the socket; neither has a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/HalvernStreaming.h"
#include "remote/HalvernSockets.h"

using THalvernDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The wait of one slice of a socket reader or writer, in milliseconds.
inline constexpr int32_t kHalvernSocketStreamTimeOut = 30000;
// The most bytes one send hands to the socket: the payload of one
// Ethernet-sized TCP segment.
inline constexpr int32_t kHalvernMaxSendSize = 1460;

// Bytes received from a socket and not yet read. Its storage is allocated
// on the first receive.
class THalvernSocketReceiveBuffer {
 public:
  // The most bytes one receive asks the socket for.
  static constexpr int32_t kCapacity = 64 * 1024;

  // Bytes waiting to be read.
  int32_t Size() const { return FEnd - FBegin; }
  // Forgets the waiting bytes (a new connection starts empty).
  void Clear() { FBegin = FEnd = 0; }
  // Moves up to `count` waiting bytes to `target`; returns how many moved.
  int32_t Take(uint8_t* target, int32_t count);
  // One receive into the empty buffer; the count received (0: the peer closed).
  int32_t Fill(THalvernTCPSocket& socket);

 private:
  std::unique_ptr<uint8_t[]> FData;
  int32_t FBegin = 0;
  int32_t FEnd = 0;
};

class THalvernTCPSocketReader : public THalvernReader {
 public:
  // With a buffer of the reader's own.
  explicit THalvernTCPSocketReader(THalvernTCPSocket& socket);
  // With the caller's buffer, which must outlive the reader.
  THalvernTCPSocketReader(THalvernTCPSocket& socket, THalvernSocketReceiveBuffer& buffer);

  THalvernTCPSocket& Socket() { return FSocket; }
  // Milliseconds per wait slice; 30000 at construction.
  int32_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(int32_t timeout_ms) { FTimeOut = timeout_ms; }
  // The end of the exchange; none at construction.
  const THalvernDeadline& Deadline() const { return FDeadline; }
  void SetDeadline(const THalvernDeadline& deadline) { FDeadline = deadline; }

  // True when bytes wait in the buffer; otherwise Poll(TimeOut, ssmRead).
  bool CanRead() override;
  // While bytes are missing, one round: take what the buffer holds, or, when
  // it is empty, wait up to TimeOut for data and receive (into the buffer,
  // or straight into `buffer` when at least a buffer's worth is missing).
  // After each round it reports progress with the count asked for and the
  // bytes read so far. A receive of 0 (the peer closed) ends the loop early.
  // Returns the bytes read.
  int32_t Read(void* buffer, int32_t count) override;

 private:
  // Waits one slice for data and receives it; false when the peer closed.
  bool ReceiveRound(uint8_t* target, int32_t missing, int32_t& received);

  THalvernTCPSocket& FSocket;
  THalvernSocketReceiveBuffer FOwnBuffer;
  THalvernSocketReceiveBuffer& FBuffer;
  int32_t FTimeOut = kHalvernSocketStreamTimeOut;
  THalvernDeadline FDeadline;
};

class THalvernTCPSocketWriter : public THalvernWriter {
 public:
  explicit THalvernTCPSocketWriter(THalvernTCPSocket& socket);

  THalvernTCPSocket& Socket() { return FSocket; }
  // Milliseconds per wait slice; 30000 at construction.
  int32_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(int32_t timeout_ms) { FTimeOut = timeout_ms; }
  // The end of the exchange; none at construction.
  const THalvernDeadline& Deadline() const { return FDeadline; }
  void SetDeadline(const THalvernDeadline& deadline) { FDeadline = deadline; }

  // While bytes remain: offers the socket at most 1460 bytes, and when it is
  // full waits up to TimeOut until it is writable; after each round reports
  // progress with the count given and the bytes sent so far. A send of 0
  // ends the loop early.
  // Returns the bytes sent.
  int32_t Write(const void* buffer, int32_t count) override;

 private:
  THalvernTCPSocket& FSocket;
  int32_t FTimeOut = kHalvernSocketStreamTimeOut;
  THalvernDeadline FDeadline;
};

// The wait for one slice: TimeOut, shortened to what is left of the deadline
// (never below 0).
int32_t HalvernSliceTimeOut(int32_t timeout_ms, const THalvernDeadline& deadline);
// True when there is a deadline and it has passed.
bool HalvernDeadlinePassed(const THalvernDeadline& deadline);
