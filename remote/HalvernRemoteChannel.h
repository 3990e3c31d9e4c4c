// THalvernRemoteChannel: the transport a remote client talks through, with a
// reference count of the users that hold the connection open.
//
// The first Open connects (DoConnect), nested Open/Close pairs share the
// connection, and the last Close writes the single byte 0 that ends the
// conversation and disconnects (DoDisconnect). A user calls Open, then Lock,
// runs one whole exchange (reader and writer creation, all writes and reads),
// then Unlock and Close; the re-entrant lock keeps two threads from
// interleaving bytes on one connection.
//
// An optional exchange deadline (off by default) bounds how long the readers
// and writers created while it is set, and the connect of Open, may wait for
// the peer: after it they raise EHalvernSocketError 10060 "Connection timed
// out". A client sets it before Open at the start of an exchange and clears
// it after Close, so the closing byte 0 is bounded too.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/HalvernStreaming.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

class THalvernRemoteChannel {
 public:
  THalvernRemoteChannel() = default;
  THalvernRemoteChannel(const THalvernRemoteChannel&) = delete;
  THalvernRemoteChannel& operator=(const THalvernRemoteChannel&) = delete;
  // The base cannot disconnect any more at this point; every descendant's
  // destructor calls Close once itself (see THalvernTCPRemoteChannel).
  virtual ~THalvernRemoteChannel() = default;

  // Under the lock: count above 0 adds one; count 0 connects and sets it to
  // 1. A failed connect leaves the count at 0 and raises.
  void Open();
  // Open; false instead of the error when it raised.
  bool TryOpen();
  // Under the lock: above 1 subtracts one; exactly 1 sets the count to 0,
  // writes the Byte 0, and disconnects, also when the write failed (that
  // error then propagates); 0 does nothing.
  void Close();
  // The count is above 0.
  bool IsOpen();
  // The channel lock, held by a user for one whole exchange.
  void Lock() HALVERN_ACQUIRE(FLock) { FLock.Enter(); }
  void Unlock() HALVERN_RELEASE(FLock) { FLock.Leave(); }

  // Holds the channel lock from its creation to its end.
  class HALVERN_SCOPED_CAPABILITY TScopedLock {
   public:
    explicit TScopedLock(THalvernRemoteChannel& channel) HALVERN_ACQUIRE(channel.FLock)
        : FChannel(channel) {
      FChannel.Lock();
    }
    ~TScopedLock() HALVERN_RELEASE() { FChannel.Unlock(); }
    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;

   private:
    THalvernRemoteChannel& FChannel;
  };

  // The number of users holding the connection open.
  int32_t RefCount();

  // The end of the current exchange; readers and writers created from now
  // on, and a connect, stop waiting for the peer then.
  void SetExchangeDeadline(std::chrono::steady_clock::time_point deadline);
  void ClearExchangeDeadline();
  std::optional<std::chrono::steady_clock::time_point> ExchangeDeadline();

  // A new reader / writer on the connection, owned by the caller.
  virtual std::unique_ptr<THalvernReader> CreateReader() = 0;
  virtual std::unique_ptr<THalvernWriter> CreateWriter() = 0;

 protected:
  virtual void DoDisconnect() = 0;
  virtual void DoConnect() = 0;

 private:
  THalvernCriticalSection FLock;
  int32_t FRefCount HALVERN_GUARDED_BY(FLock) = 0;
  std::optional<std::chrono::steady_clock::time_point> FExchangeDeadline HALVERN_GUARDED_BY(FLock);
};
