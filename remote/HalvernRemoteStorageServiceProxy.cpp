/*
 * Keeps a local data storage in step with one file of the server's storage service. Load and Store
 * move the whole storage as a zipped stream and then put the proxy online, where the storage's
 * change log records edits that Synchronize later sends. Every remote step runs through
 * RunOperation, which brackets it with BeforeStreaming and AfterStreaming, holds the client's lock
 * and, for storage calls, the storage's write lock, and hands errors to OnError when assigned.
 */
#include "remote/HalvernRemoteStorageServiceProxy.h"

#include <optional>
#include <utility>

#include "data/HalvernDataStorage.h"
#include "foundation/HalvernMemoryStream.h"
#include "remote/HalvernProxyScopes.h"
#include "remote/HalvernRemoteClient.h"

HALVERN_DEFINE_CLASS(THalvernRemoteStorageServiceProxy, THalvernRemoteServiceProxy)

namespace {

using halvern_proxy::PopStream;
using halvern_proxy::TChangeLogLock;
using halvern_proxy::TProgressRoute;
using halvern_proxy::TStorageWriteLock;
using halvern_proxy::ZippedChangeLog;

}  // namespace

THalvernRemoteStorageServiceProxy::THalvernRemoteStorageServiceProxy(
    THalvernRemoteClient* remote_client, THalvernDataStorage* storage)
    : THalvernRemoteServiceProxy(remote_client, kStorageServiceID), FStorage(storage) {}

THalvernRemoteStorageServiceProxy::~THalvernRemoteStorageServiceProxy() {
  // Unsent edits stay in the storage, which the proxy does not own: its
  // owner may still save them.
  Close(false);
}

bool THalvernRemoteStorageServiceProxy::HasUnsentChanges() const {
  return FStorage != nullptr && !FStorage->ChangeLog().IsEmpty();
}

// With unsent edits that may not be discarded it returns false and changes nothing; otherwise it
// empties the storage, stops recording edits and goes offline.
bool THalvernRemoteStorageServiceProxy::Close(bool discard_unsent_changes) {
  if (FStatus == ssOffline) return true;
  const TStorageWriteLock lock(*FStorage);
  if (!discard_unsent_changes && !FStorage->ChangeLog().IsEmpty()) return false;
  FServerChangeLog.Clear();
  FStorage->ChangeLog().Deactivate();
  FStorage->Clear();
  FStatus = ssOffline;
  return true;
}

void THalvernRemoteStorageServiceProxy::GoOnline(const TGUID& file_id,
                                                 const std::string& file_name) {
  // Emptied before activation, so the next Synchronize sends only edits made after this load or
  // store.
  FStorage->ChangeLog().Clear();
  FStorage->ChangeLog().Activate();
  FServerChangeLog.Clear();
  FFileID = file_id;
  FFileName = file_name;
  FMustReload = false;
  FStatus = ssOnline;
}

void THalvernRemoteStorageServiceProxy::Load() {
  if (!FFileID.IsNull()) Load(FFileID, FFileName);
}

void THalvernRemoteStorageServiceProxy::Load(const TGUID& file_id, const std::string& file_name) {
  RunStorageCall(file_id, ridLoad, soLoad, nullptr, [&](THalvernRemoteParamsQueue& results) {
    const std::unique_ptr<THalvernMemoryStream> stream = PopStream(results);
    // Damaged bytes fail here, before the storage is touched.
    FStorage->NewEmpty()->LoadFromZIPStream(*stream);
    // Rewinds so the real load reads the same bytes from the start, wherever the trial load left
    // the position.
    stream->SetPosition(0);
    FStorage->LoadFromZIPStream(*stream);
    GoOnline(file_id, file_name);
  });
}

void THalvernRemoteStorageServiceProxy::Store() {
  // Unlike Load(), this sends the call even when FFileID is null.
  Store(FFileID, FFileName);
}

void THalvernRemoteStorageServiceProxy::Store(const TGUID& file_id, const std::string& file_name) {
  RunStorageCall(
      file_id, ridStore, soStore,
      [&](THalvernRemoteParamsQueue& params) {
        auto stream = std::make_unique<THalvernMemoryStream>();
        FStorage->SaveToZIPStream(*stream);
        // release() hands the raw stream to PushBinary, so the unique_ptr no longer frees it.
        params.PushBinary(stream.release(), true);
      },
      [&](THalvernRemoteParamsQueue&) { GoOnline(file_id, file_name); });
}

void THalvernRemoteStorageServiceProxy::RunStorageCall(
    const TGUID& file_id, uint16_t request_id, THalvernRemoteStorageOperation operation,
    const std::function<void(THalvernRemoteParamsQueue&)>& push,
    const std::function<void(THalvernRemoteParamsQueue&)>& succeed) {
  // Checked first, so a proxy without storage raises before BeforeStreaming fires or the client is
  // locked.
  if (FStorage == nullptr) throw EHalvernRemoteError("Der Proxy hat keine Datenmenge.", 0);
  RunOperation(operation, true, [&] {
    THalvernRemoteResponse& response = CallService(request_id, file_id, push);
    // Raised before succeed runs, so a refused call leaves the proxy's state as it was.
    RaiseResponseError(response);
    succeed(response.ParamsQueue());
  });
}

void THalvernRemoteStorageServiceProxy::RunOperation(THalvernRemoteStorageOperation operation,
                                                     bool lock_storage,
                                                     const std::function<void()>& body) {
  FOperation = operation;
  DoBeforeStreaming();
  THalvernRemoteClient& client = *RemoteClient();
  try {
    // Both released before AfterStreaming, also when the call fails.
    const THalvernRemoteClient::TScopedLock lock(client);
    // The client's lock is taken before the storage's and released after it.
    std::optional<TStorageWriteLock> storage_lock;
    if (lock_storage) storage_lock.emplace(*FStorage);
    try {
      body();
    } catch (const std::exception& e) {
      // Call clears the shared request itself; this covers a failure before it.
      client.Request().Clear();
      // With OnError assigned the error stops there and the operation ends as if it had succeeded,
      // leaving any result untouched.
      if (!OnError) throw;
      OnError(this, e);
    }
  } catch (...) {
    // AfterStreaming runs here on failure and after the block on success, so once either way.
    EndOperation();
    throw;
  }
  EndOperation();
}

THalvernRemoteResponse& THalvernRemoteStorageServiceProxy::CallService(
    uint16_t request_id, const TGUID& file_id,
    const std::function<void(THalvernRemoteParamsQueue&)>& push) {
  THalvernRemoteClient& client = *RemoteClient();
  THalvernRemoteRequest& request = client.Request();
  request.SetServiceID(ServiceID());
  request.SetID(request_id);
  request.ParamsQueue().PushGuid(file_id);
  if (push) push(request.ParamsQueue());
  // Progress reports of the route's callback reach OnStreaming through DoStreaming.
  TProgressRoute route(client, [this](const void*, int64_t size, int64_t transferred, bool& abort) {
    DoStreaming(size, transferred, abort);
  });
  client.Call();
  // The next Call clears this shared response, so callers read it while RunOperation holds the
  // client's lock.
  return client.Response();
}

void THalvernRemoteStorageServiceProxy::RaiseResponseError(THalvernRemoteResponse& response) {
  if (response.HasError()) {
    throw EHalvernRemoteStorageServiceError(response.ErrorMessage(), response.ErrorCode());
  }
}

THalvernRemoteStorageSynchronizeResult THalvernRemoteStorageServiceProxy::Synchronize(
    std::string& conflict_message) {
  conflict_message.clear();
  // Neither case calls the server; a proxy that must reload stays out of sync until Load or Store
  // puts it online again.
  if (FStatus == ssOffline) return ssrNoNewData;
  if (FMustReload) {
    conflict_message = "Die Daten müssen neu vom Server geladen werden.";
    return ssrChangeLogOutOfSync;
  }
  // Stays ssrNoNewData when OnError takes an error of the exchange.
  THalvernRemoteStorageSynchronizeResult result = ssrNoNewData;
  RunOperation(soSynchronize, true, [&] { result = ExchangeChangeLogs(conflict_message); });
  return result;
}

THalvernRemoteStorageSynchronizeResult THalvernRemoteStorageServiceProxy::ExchangeChangeLogs(
    std::string& conflict_message) {
  THalvernDataChangeLog& local = FStorage->ChangeLog();
  // With local edits the log is sent (ridSynchronize); with none the server's changes are only
  // fetched.
  const bool sending = !local.IsEmpty();
  THalvernRemoteResponse& response =
      CallService(sending ? ridSynchronize : ridFetchServerChanges, FFileID,
                  [&](THalvernRemoteParamsQueue& params) {
                    if (sending) params.PushBinary(ZippedChangeLog(local).release(), true);
                  });
  const uint16_t error_code = response.ErrorCode();
  // Out of sync wins whether edits were sent or not; the local log is kept.
  if (error_code == kOutOfSyncErrorCode) {
    conflict_message = response.ErrorMessage();
    return ssrChangeLogOutOfSync;
  }
  // A refused send is a conflict: the local log is kept, so its edits are sent again at the next
  // Synchronize.
  if (error_code != 0 && sending) {
    conflict_message = response.ErrorMessage();
    return ssrConflict;
  }
  if (error_code != 0) {
    // A refusal of the fetch is not "no new data": the caller learns of it.
    throw EHalvernRemoteStorageServiceError(response.ErrorMessage(), error_code);
  }
  // Cleared only once the server has accepted the edits.
  if (sending) local.Clear();
  const std::unique_ptr<THalvernMemoryStream> stream = PopStream(response.ParamsQueue());
  FServerChangeLog.LoadFromZipStream(*stream);
  return PlayBackServerChanges(conflict_message);
}

THalvernRemoteStorageSynchronizeResult THalvernRemoteStorageServiceProxy::PlayBackServerChanges(
    std::string& conflict_message) {
  // An overfilled log is played back even when it holds no entries.
  if (FServerChangeLog.IsEmpty() && !FServerChangeLog.Overfilled()) return ssrNoNewData;
  try {
    const TChangeLogLock log_lock(FStorage->ChangeLog());
    FServerChangeLog.Playback(*FStorage);
  } catch (const EHalvernDataConflict& conflict) {
    // The server has moved past these changes; replaying them at every later
    // synchronisation would fail the same way for ever.
    FServerChangeLog.Clear();
    // Example: the next Synchronize then returns ssrChangeLogOutOfSync without a call, until
    // GoOnline resets the flag.
    FMustReload = true;
    conflict_message = conflict.what();
    return ssrConflict;
  }
  FServerChangeLog.Clear();
  return ssrNewData;
}

std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteStorageServiceProxy::CustomCall(
    const TGUID& file_id, THalvernRemoteParamsQueue& request_params) {
  return RunCustomCall(file_id, request_params, ridCustomCall, soCustomCall);
}

std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteStorageServiceProxy::CustomCallNB(
    const TGUID& file_id, THalvernRemoteParamsQueue& request_params) {
  return RunCustomCall(file_id, request_params, ridCustomCallNB, soCustomCallNB);
}

// Unlike storage calls, custom calls neither lock nor touch the storage, so they also work on a
// proxy without one.
std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteStorageServiceProxy::RunCustomCall(
    const TGUID& file_id, THalvernRemoteParamsQueue& request_params, uint16_t request_id,
    THalvernRemoteStorageOperation operation) {
  // Stays empty when the call fails and OnError takes the error.
  std::unique_ptr<THalvernRemoteParamsQueue> result;
  RunOperation(operation, false, [&] {
    THalvernRemoteResponse& response =
        CallService(request_id, file_id,
                    [&](THalvernRemoteParamsQueue& params) { params.PushQueue(request_params); });
    RaiseResponseError(response);
    // The service answers with one nested queue of results.
    result = response.ParamsQueue().PopQueue();
  });
  return result;
}

// FOperation returns to soNone even when AfterStreaming raises.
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
