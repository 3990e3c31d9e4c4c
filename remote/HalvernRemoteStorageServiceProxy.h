// THalvernRemoteStorageServiceProxy: the client-side face of the central
// server's storage service (service 4).
//
// It forwards free-form custom calls, whose arguments and results are
// parameter queues: the file identifier goes first, then the caller's
// values, and all result values come back in a new queue. A response with an
// error code raises EHalvernRemoteStorageServiceError with the server's
// message and code; with OnError assigned, errors go there instead and the
// call returns nothing. Every operation holds the remote client's lock from
// building the request until its results are taken, so the operations of
// all proxies on one client run one at a time.
//
// With a data storage it also loads that storage from a server file (request
// 1), stores it back (3) and keeps it in step with the other clients of the
// file by exchanging change logs (4, or 2 when there is nothing to send).
// These operations hold the storage's write lock for their whole run, so an
// edit made meanwhile on another thread (bracketed by BeginWrite/EndWrite as
// every edit of a shared storage is) waits and is recorded afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "data/HalvernDataChangeLog.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernStreaming.h"
#include "foundation/HalvernTimer.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteServiceProxy.h"

class THalvernDataStorage;
class THalvernRemoteClient;

// A response of the storage service that carries an error code.
class EHalvernRemoteStorageServiceError : public EHalvernRemoteError {
 public:
  using EHalvernRemoteError::EHalvernRemoteError;
};

enum THalvernRemoteStorageOperation {
  soNone,
  soLoad,
  soStore,
  soSynchronize,
  soCustomCall,
  soCustomCallNB
};

enum THalvernRemoteStorageStatus { ssOffline, ssOnline };

enum THalvernRemoteStorageSynchronizeResult {
  ssrNoNewData,
  ssrNewData,
  ssrConflict,
  ssrChangeLogOutOfSync
};

// Receives an error in place of the caller.
using THalvernExceptionEvent = std::function<void(THalvernObject* sender, const std::exception& e)>;

class THalvernRemoteStorageServiceProxy : public THalvernRemoteServiceProxy {
  HALVERN_CLASS(THalvernRemoteStorageServiceProxy)
 public:
  static constexpr uint16_t kStorageServiceID = 4;
  // The request identifiers of the storage service.
  enum TRequestID : uint16_t {
    ridLoad = 1,
    ridFetchServerChanges = 2,
    ridStore = 3,
    ridSynchronize = 4,
    ridCustomCall = 5,
    ridCustomCallNB = 6
  };
  // The error codes a synchronisation interprets itself.
  static constexpr uint16_t kConflictErrorCode = 2;
  static constexpr uint16_t kOutOfSyncErrorCode = 4;

  // The client and the storage are used, not owned; the gateway's proxies
  // have no storage.
  THalvernRemoteStorageServiceProxy(THalvernRemoteClient* remote_client,
                                    THalvernDataStorage* storage);
  ~THalvernRemoteStorageServiceProxy() override;

  // The server file the storage was last loaded from or stored to, and the
  // name given with it (kept here, never sent).
  const TGUID& FileID() const { return FFileID; }
  const std::string& FileName() const { return FFileName; }
  // The operation under way; soNone between operations.
  THalvernRemoteStorageOperation Operation() const { return FOperation; }
  // ssOnline after a successful load or store, until Close.
  THalvernRemoteStorageStatus Status() const { return FStatus; }
  THalvernDataStorage* Storage() const { return FStorage; }
  // A setting without effect: the proxy starts no polling of its own.
  bool ServerPolling() const { return FServerPolling; }
  void SetServerPolling(bool value) { FServerPolling = value; }

  // Fired before and after every operation that talks to the server.
  THalvernNotifyEvent BeforeStreaming;
  THalvernNotifyEvent AfterStreaming;
  // Progress of request and response bodies, with the proxy as sender.
  THalvernStreamProgressEvent OnStreaming;
  // When assigned, receives the operations' errors instead of the caller.
  THalvernExceptionEvent OnError;

  // Request 5 with the file identifier and the values of `request_params`,
  // which are moved into the request (the queue is empty afterwards). The
  // result holds all result values in order and belongs to the caller; it
  // is nullptr when an error went to OnError.
  std::unique_ptr<THalvernRemoteParamsQueue> CustomCall(const TGUID& file_id,
                                                        THalvernRemoteParamsQueue& request_params);
  // The same as request 6.
  std::unique_ptr<THalvernRemoteParamsQueue> CustomCallNB(
      const TGUID& file_id, THalvernRemoteParamsQueue& request_params);

  // Load(FileID, FileName) when a file was loaded or stored before;
  // otherwise nothing.
  void Load();
  // Request 1: replaces the storage with the server file. The bytes are
  // tried on an empty storage first, so a failed load leaves the storage,
  // Status, FileID and FileName as they were. Activates the change log.
  void Load(const TGUID& file_id, const std::string& file_name);
  // Request 3 under the current FileID and FileName, null or not.
  void Store();
  // Request 3: the storage becomes the server file; activates the change log.
  void Store(const TGUID& file_id, const std::string& file_name);
  // Sends the local change log (request 4; request 2 when it is empty) and
  // plays back what the other clients sent. Offline: ssrNoNewData at once.
  // ssrConflict carries the message in `conflict_message` and keeps the
  // local log. When the others' changes cannot be played back here, the
  // result is ssrConflict once, and from then on ssrChangeLogOutOfSync
  // without asking the server, until the next Load.
  THalvernRemoteStorageSynchronizeResult Synchronize(std::string& conflict_message);
  // Goes offline: clears the server change log, deactivates the storage's
  // change log and clears the storage. Edits never sent are not thrown away
  // unless `discard_unsent_changes` is set: the proxy then stays online and
  // answers false. True when offline afterwards (also when it already was).
  bool Close(bool discard_unsent_changes = false);
  // Whether the storage's change log holds edits the server has not seen.
  bool HasUnsentChanges() const;
  // Changes received from the server and not yet played back.
  const THalvernDataChangeLog& ServerChangeLog() const { return FServerChangeLog; }

 protected:
  virtual void DoAfterStreaming();
  virtual void DoBeforeStreaming();
  virtual void DoStreaming(int64_t stream_size, int64_t bytes_transferred, bool& abort_transfer);

 private:
  // The frame the operations share: Operation and the streaming events,
  // the client's lock (and the storage's write lock when `lock_storage`)
  // around `body`, and its errors to OnError.
  void RunOperation(THalvernRemoteStorageOperation operation, bool lock_storage,
                    const std::function<void()>& body);
  // Sends request `request_id` with the file identifier first and then what
  // `push` adds (may be empty), progress routed to DoStreaming; the response.
  THalvernRemoteResponse& CallService(uint16_t request_id, const TGUID& file_id,
                                      const std::function<void(THalvernRemoteParamsQueue&)>& push);
  // Raises the response's error, if it carries one.
  static void RaiseResponseError(THalvernRemoteResponse& response);
  std::unique_ptr<THalvernRemoteParamsQueue> RunCustomCall(
      const TGUID& file_id, THalvernRemoteParamsQueue& request_params, uint16_t request_id,
      THalvernRemoteStorageOperation operation);
  // Load and store: `push` adds the values after the file identifier,
  // `succeed` takes the results.
  void RunStorageCall(const TGUID& file_id, uint16_t request_id,
                      THalvernRemoteStorageOperation operation,
                      const std::function<void(THalvernRemoteParamsQueue&)>& push,
                      const std::function<void(THalvernRemoteParamsQueue&)>& succeed);
  // Steps 3 to 5 of a synchronisation under both locks.
  THalvernRemoteStorageSynchronizeResult ExchangeChangeLogs(std::string& conflict_message);
  // Plays the server change log back on the storage without recording it.
  THalvernRemoteStorageSynchronizeResult PlayBackServerChanges(std::string& conflict_message);
  // After a successful load or store.
  void GoOnline(const TGUID& file_id, const std::string& file_name);
  // Fires AfterStreaming and ends the operation.
  void EndOperation();

  TGUID FFileID;
  std::string FFileName;
  std::atomic<THalvernRemoteStorageOperation> FOperation{soNone};
  THalvernRemoteStorageStatus FStatus = ssOffline;
  THalvernDataStorage* FStorage;
  THalvernDataChangeLog FServerChangeLog;
  // Set when the server's changes could not be played back here: only a
  // new load brings the storage in step again.
  bool FMustReload = false;
  bool FServerPolling = false;
};
