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
// Loading a data storage from the server, storing it back and keeping it
// synchronised through change logs (requests 1 to 4) belong to the data
// storage and its change log and come with them; see the marked places below.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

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

  // Load, Store, Synchronize and Close come here with the data storage and
  // its change log (requests 1 to 4, the server change log that the proxy
  // owns, the status ssOnline).

 protected:
  virtual void DoAfterStreaming();
  virtual void DoBeforeStreaming();
  virtual void DoStreaming(int64_t stream_size, int64_t bytes_transferred, bool& abort_transfer);

 private:
  // The frame the operations share: Operation and the streaming events,
  // the client's lock, the request of `request_id` with the file identifier
  // first, progress routed to DoStreaming, and errors to OnError.
  std::unique_ptr<THalvernRemoteParamsQueue> RunCustomCall(
      const TGUID& file_id, THalvernRemoteParamsQueue& request_params, uint16_t request_id,
      THalvernRemoteStorageOperation operation);
  // Fires AfterStreaming and ends the operation.
  void EndOperation();

  TGUID FFileID;
  std::string FFileName;
  std::atomic<THalvernRemoteStorageOperation> FOperation{soNone};
  THalvernRemoteStorageStatus FStatus = ssOffline;
  THalvernDataStorage* FStorage;
  bool FServerPolling = false;
};
