// What the service proxies share: the client's progress routed to the
// proxy for one call, a data storage's write lock, a change log kept from
// recording while a playback runs, a proxy's background polling paused for
// one operation (each undone also when the operation fails), and change logs
// and storages in the compressed form they travel in.
#pragma once

#include <memory>
#include <system_error>
#include <utility>

#include "data/HalvernDataChangeLog.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernMemoryStream.h"
#include "remote/HalvernRemoteClient.h"

namespace halvern_proxy {

// Routes the client's progress to the proxy for one call and puts back what
// was there before, also when the call fails.
class TProgressRoute {
 public:
  TProgressRoute(THalvernRemoteClient& client, THalvernStreamProgressEvent route)
      : FClient(client), FPrevious(std::exchange(client.OnProgress, std::move(route))) {}
  ~TProgressRoute() { FClient.OnProgress = std::move(FPrevious); }
  TProgressRoute(const TProgressRoute&) = delete;
  TProgressRoute& operator=(const TProgressRoute&) = delete;

 private:
  THalvernRemoteClient& FClient;
  THalvernStreamProgressEvent FPrevious;
};

// Holds a storage's write lock: edits on other threads wait until it ends.
class TStorageWriteLock {
 public:
  explicit TStorageWriteLock(THalvernDataStorage& storage) : FStorage(storage) {
    FStorage.BeginWrite();
  }
  ~TStorageWriteLock() { FStorage.EndWrite(); }
  TStorageWriteLock(const TStorageWriteLock&) = delete;
  TStorageWriteLock& operator=(const TStorageWriteLock&) = delete;

 private:
  THalvernDataStorage& FStorage;
};

// Keeps the storage's change log from recording what a playback applies.
class TChangeLogLock {
 public:
  explicit TChangeLogLock(THalvernDataChangeLog& log) : FLog(log) { FLog.Lock(); }
  ~TChangeLogLock() { FLog.Unlock(); }
  TChangeLogLock(const TChangeLogLock&) = delete;
  TChangeLogLock& operator=(const TChangeLogLock&) = delete;

 private:
  THalvernDataChangeLog& FLog;
};

// Pauses a proxy's background polling for one operation and starts it again
// when the operation ends, also when it fails. The proxy decides whether
// polling runs (switched on, online), and it names this scope a friend.
template <class TProxy>
class TPollingPause {
 public:
  explicit TPollingPause(TProxy& proxy) : FProxy(proxy) { FProxy.StopPolling(); }
  ~TPollingPause() {
    try {
      FProxy.StartPolling();
    } catch (const std::system_error&) {
      // No thread to be had: polling stays off until the next operation
      // or SetServerPolling starts it again.
    }
  }
  TPollingPause(const TPollingPause&) = delete;
  TPollingPause& operator=(const TPollingPause&) = delete;

 private:
  TProxy& FProxy;
};

// The change log's compressed form, as it travels.
inline std::unique_ptr<THalvernMemoryStream> ZippedChangeLog(THalvernDataChangeLog& log) {
  auto stream = std::make_unique<THalvernMemoryStream>();
  log.SaveToZipStream(*stream);
  return stream;
}

// The Binary result of a response, from its start.
inline std::unique_ptr<THalvernMemoryStream> PopStream(THalvernRemoteParamsQueue& results) {
  std::unique_ptr<THalvernMemoryStream> stream(results.PopBinary());
  if (!stream) throw EHalvernRemoteError("Die Antwort des Servers enthält keine Daten.", 0);
  stream->SetPosition(0);
  return stream;
}

}  // namespace halvern_proxy
