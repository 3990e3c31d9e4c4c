#include "remote/HalvernRemoteStorageServiceProxy.h"

#include <utility>

#include "remote/HalvernRemoteClient.h"

HALVERN_DEFINE_CLASS(THalvernRemoteStorageServiceProxy, THalvernRemoteServiceProxy)

namespace {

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

}  // namespace

THalvernRemoteStorageServiceProxy::THalvernRemoteStorageServiceProxy(
    THalvernRemoteClient* remote_client, THalvernDataStorage* storage)
    : THalvernRemoteServiceProxy(remote_client, kStorageServiceID), FStorage(storage) {
  // The server change log, owned and empty at first, is created here once
  // load, store and synchronisation exist.
}

THalvernRemoteStorageServiceProxy::~THalvernRemoteStorageServiceProxy() {
  // Close (which, when online, clears the server change log and the storage)
  // and freeing the server change log come here with load, store and
  // synchronisation; until then the proxy is never online.
}

std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteStorageServiceProxy::CustomCall(
    const TGUID& file_id, THalvernRemoteParamsQueue& request_params) {
  return RunCustomCall(file_id, request_params, ridCustomCall, soCustomCall);
}

std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteStorageServiceProxy::CustomCallNB(
    const TGUID& file_id, THalvernRemoteParamsQueue& request_params) {
  return RunCustomCall(file_id, request_params, ridCustomCallNB, soCustomCallNB);
}

std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteStorageServiceProxy::RunCustomCall(
    const TGUID& file_id, THalvernRemoteParamsQueue& request_params, uint16_t request_id,
    THalvernRemoteStorageOperation operation) {
  FOperation = operation;
  DoBeforeStreaming();
  THalvernRemoteClient& client = *RemoteClient();
  std::unique_ptr<THalvernRemoteParamsQueue> result;
  try {
    // Released before AfterStreaming, also when the call fails.
    const THalvernRemoteClient::TScopedLock lock(client);
    try {
      THalvernRemoteRequest& request = client.Request();
      request.SetServiceID(ServiceID());
      request.SetID(request_id);
      request.ParamsQueue().PushGuid(file_id);
      request.ParamsQueue().PushQueue(request_params);
      TProgressRoute route(client, [this](const void*, int64_t size, int64_t transferred,
                                          bool& abort) { DoStreaming(size, transferred, abort); });
      client.Call();
      THalvernRemoteResponse& response = client.Response();
      if (response.HasError()) {
        throw EHalvernRemoteStorageServiceError(response.ErrorMessage(), response.ErrorCode());
      }
      result = response.ParamsQueue().PopQueue();
    } catch (const std::exception& e) {
      // Call clears the shared request itself; this covers a failure before it.
      client.Request().Clear();
      if (!OnError) throw;
      OnError(this, e);
      result.reset();
    }
  } catch (...) {
    EndOperation();
    throw;
  }
  EndOperation();
  return result;
}

void THalvernRemoteStorageServiceProxy::EndOperation() {
  try {
    DoAfterStreaming();
  } catch (...) {
    FOperation = soNone;
    throw;
  }
  FOperation = soNone;
}

void THalvernRemoteStorageServiceProxy::DoAfterStreaming() {
  if (AfterStreaming) AfterStreaming(this);
}

void THalvernRemoteStorageServiceProxy::DoBeforeStreaming() {
  if (BeforeStreaming) BeforeStreaming(this);
}

void THalvernRemoteStorageServiceProxy::DoStreaming(int64_t stream_size, int64_t bytes_transferred,
                                                    bool& abort_transfer) {
  if (OnStreaming) OnStreaming(this, stream_size, bytes_transferred, abort_transfer);
}
