/*
 * Keeps the installation's workspace in step with the central server's workspace service. Load,
 * Store and Synchronize go through RunOperation, which takes the remote client's lock and then the
 * workspace's write lock and routes errors to OnError. Each request goes through Call, which must
 * run under the client's lock. Changes from other clients reach FServerChangeLog in two ways: from
 * the response of a synchronise, or from the polling thread's fetches. FServerLock guards that log
 * between the two threads, and Synchronize plays it back.
 */
#include "remote/HalvernRemoteWorkspaceServiceProxy.h"

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernMemoryStream.h"
#include "remote/HalvernProxyScopes.h"
#include "remote/HalvernRemoteClient.h"

HALVERN_DEFINE_CLASS(THalvernRemoteWorkspaceServiceProxy, THalvernRemoteServiceProxy)

using halvern_proxy::PopStream;
using halvern_proxy::TChangeLogLock;
using halvern_proxy::TProgressRoute;
using halvern_proxy::TStorageWriteLock;
using halvern_proxy::ZippedChangeLog;
using TPollingPause = halvern_proxy::TPollingPause<THalvernRemoteWorkspaceServiceProxy>;

THalvernRemoteWorkspaceServiceProxy::THalvernRemoteWorkspaceServiceProxy(
    THalvernRemoteClient* remote_client, THalvernRemoteWorkspace* workspace)
    : THalvernRemoteServiceProxy(remote_client, kWorkspaceServiceID), FWorkspace(workspace) {}

THalvernRemoteWorkspaceServiceProxy::~THalvernRemoteWorkspaceServiceProxy() {
  // Switched off first: a Close refused for unsent edits must not start
  // polling again on a proxy that is going away.
  FServerPolling = false;
  // The polling thread is joined before Close, so no fetch runs while the proxy is being torn
  // down.
  StopPolling();
  Close(false);
}

// A `push` that fails clears the half-built request so the next call starts clean. `accepted` 0
// lets no error code through; with `accepted` 2, a response with code 2 is returned and one with
// code 3 is raised.
uint16_t THalvernRemoteWorkspaceServiceProxy::Call(
    uint16_t request_id, const std::function<void(THalvernRemoteParamsQueue&)>& push,
    uint16_t accepted) {
  THalvernRemoteClient& client = *RemoteClient();
  THalvernRemoteRequest& request = client.Request();
  try {
    request.SetServiceID(ServiceID());
    request.SetID(request_id);
    if (push) push(request.ParamsQueue());
  } catch (...) {
    request.Clear();
    throw;
  }
  TProgressRoute route(client, [this](const void*, int64_t size, int64_t transferred, bool& abort) {
    DoStreaming(size, transferred, abort);
  });
  client.Call();
  THalvernRemoteResponse& response = client.Response();
  if (response.HasError() && (accepted == 0 || response.ErrorCode() != accepted)) {
    throw EHalvernRemoteWorkspaceServiceError(response.ErrorMessage(), response.ErrorCode());
  }
  return response.ErrorCode();
}

// Errors from taking the locks, or rethrown by OnError, still reset FOperation and fire
// AfterStreaming. On both paths AfterStreaming fires after the locks are released.
void THalvernRemoteWorkspaceServiceProxy::RunOperation(THalvernRemoteWorkspaceOperation operation,
                                                       const std::function<void()>& body) {
  FOperation = operation;
  DoBeforeStreaming();
  try {
    const THalvernRemoteClient::TScopedLock lock(*RemoteClient());
    const TStorageWriteLock workspace_lock(*FWorkspace);
    try {
      body();
    } catch (const std::exception& e) {
      if (!OnError) throw;
      OnError(this, e);
    }
  } catch (...) {
    FOperation = woNone;
    DoAfterStreaming();
    throw;
  }
  FOperation = woNone;
  DoAfterStreaming();
}

// The local log is cleared before it is activated, so edits made before the load or store are
// never sent. Server changes fetched earlier are dropped as well.
void THalvernRemoteWorkspaceServiceProxy::GoOnline() {
  FWorkspace->ChangeLog().Clear();
  FWorkspace->ChangeLog().Activate();
  {
    THalvernLockGuard guard(FServerLock);
    FServerChangeLog.Clear();
  }
  FStatus = wsOnline;
}

void THalvernRemoteWorkspaceServiceProxy::Load() {
  const TPollingPause pause(*this);
  RunOperation(woLoad, [this] {
    Call(ridLoad, nullptr);
    const std::unique_ptr<THalvernMemoryStream> stream =
        PopStream(RemoteClient()->Response().ParamsQueue());
    // Damaged or newer data fails here, before the workspace is touched.
    FWorkspace->NewEmpty()->LoadFromZIPStream(*stream);
    // The trial load consumed the stream, so it is rewound before the real load.
    stream->SetPosition(0);
    FWorkspace->LoadFromZIPStream(*stream);
    GoOnline();
  });
}

void THalvernRemoteWorkspaceServiceProxy::Store() {
  const TPollingPause pause(*this);
  RunOperation(woStore, [this] {
    Call(ridStore, [this](THalvernRemoteParamsQueue& params) {
      auto stream = std::make_unique<THalvernMemoryStream>();
      FWorkspace->SaveToZIPStream(*stream);
      params.PushBinary(stream.release(), true);
    });
    GoOnline();
  });
}

THalvernRemoteWorkspaceSynchronizeResult THalvernRemoteWorkspaceServiceProxy::Synchronize(
    std::string& conflict_message) {
  // Cleared first, so a caller never reads the message of an earlier conflict.
  conflict_message.clear();
  if (FStatus == wsOffline) return wsrNoNewData;
  THalvernRemoteWorkspaceSynchronizeResult result = wsrNoNewData;
  RunOperation(woSynchronize, [&] { result = ExchangeChangeLogs(conflict_message); });
  return result;
}

// With an empty local log nothing is sent, and only what polling collected is played back.
THalvernRemoteWorkspaceSynchronizeResult THalvernRemoteWorkspaceServiceProxy::ExchangeChangeLogs(
    std::string& conflict_message) {
  THalvernDataChangeLog& local = FWorkspace->ChangeLog();
  if (!local.IsEmpty()) {
    const uint16_t code = Call(
        ridSynchronize,
        [&](THalvernRemoteParamsQueue& params) {
          params.PushBinary(ZippedChangeLog(local).release(), true);
        },
        kConflictErrorCode);
    // On a conflict the local log is kept, so the same edits are offered again by the next
    // Synchronize.
    if (code == kConflictErrorCode) {
      conflict_message = RemoteClient()->Response().ErrorMessage();
      return wsrConflict;
    }
    local.Clear();
    AppendServerChanges(RemoteClient()->Response().ParamsQueue());
  }
  THalvernLockGuard guard(FServerLock);
  if (FServerChangeLog.IsEmpty()) return wsrNoNewData;
  try {
    const TChangeLogLock log_lock(local);
    FServerChangeLog.Playback(*FWorkspace);
  } catch (const EHalvernDataConflict& conflict) {
    conflict_message = conflict.what();
    // The server log is cleared on a failed playback too, so the same changes are not played back
    // again.
    FServerChangeLog.Clear();
    return wsrConflict;
  }
  FServerChangeLog.Clear();
  return wsrNewData;
}

// The stream is decoded outside FServerLock, so the lock is held only for the Add. Both the
// caller's thread and the polling thread come here.
void THalvernRemoteWorkspaceServiceProxy::AppendServerChanges(THalvernRemoteParamsQueue& results) {
  THalvernDataChangeLog received;
  received.LoadFromZipStream(*PopStream(results));
  THalvernLockGuard guard(FServerLock);
  FServerChangeLog.Add(&received);
}

bool THalvernRemoteWorkspaceServiceProxy::HasServerChanges() {
  THalvernLockGuard guard(FServerLock);
  return !FServerChangeLog.IsEmpty();
}

// The client's lock is taken here because ChangePassword bypasses RunOperation. It has no
// workspace lock and no streaming events, and its errors never go to OnError.
void THalvernRemoteWorkspaceServiceProxy::ChangePassword(const std::string& old_password,
                                                         const std::string& new_password) {
  const THalvernRemoteClient::TScopedLock lock(*RemoteClient());
  Call(ridChangePassword, [&](THalvernRemoteParamsQueue& params) {
    params.PushString(old_password);
    params.PushString(new_password);
  });
}

bool THalvernRemoteWorkspaceServiceProxy::Close(bool discard_unsent_changes) {
  if (FStatus == wsOffline) return true;
  // Polling resumes when the proxy stays online (unsent edits kept).
  const TPollingPause pause(*this);
  // The write lock keeps other threads' edits out between the unsent-edits check and the Clear.
  const TStorageWriteLock lock(*FWorkspace);
  if (!discard_unsent_changes && !FWorkspace->ChangeLog().IsEmpty()) return false;
  {
    THalvernLockGuard guard(FServerLock);
    FServerChangeLog.Clear();
  }
  FWorkspace->ChangeLog().Deactivate();
  FWorkspace->Clear();
  FStatus = wsOffline;
  return true;
}

// --- polling ------------------------------------------------------------------------------

void THalvernRemoteWorkspaceServiceProxy::SetServerPolling(bool value) {
  FServerPolling = value;
  if (value) {
    StartPolling();
  } else {
    StopPolling();
  }
}

void THalvernRemoteWorkspaceServiceProxy::StartPolling() {
  // Nothing starts when polling is off, the proxy is offline, or a thread already runs.
  if (!FServerPolling || FStatus != wsOnline || FPoller.joinable()) return;
  {
    THalvernLockGuard guard(FPollLock);
    // Reset because the previous StopPolling left it set.
    FPollStop = false;
  }
  FPoller = std::thread([this] { PollLoop(); });
}

void THalvernRemoteWorkspaceServiceProxy::StopPolling() {
  if (!FPoller.joinable()) return;
  {
    THalvernLockGuard guard(FPollLock);
    FPollStop = true;
  }
  // The notify wakes a waiting thread at once, so the stop does not have to wait out the polling
  // interval.
  FPollWake.notify_all();
  FPoller.join();
}

// FPollLock is held only while waiting and is released during a fetch. A stop requested mid-fetch
// therefore returns after that fetch, at the next wait.
void THalvernRemoteWorkspaceServiceProxy::PollLoop() {
  THalvernUniqueLock lock(FPollLock);
  for (;;) {
    if (FPollWake.wait_for(lock.Native(), FPollingInterval,
                           [this]() HALVERN_REQUIRES(FPollLock) { return FPollStop; }))
      return;
    lock.Unlock();
    try {
      bool overfilled = false;
      {
        THalvernLockGuard guard(FServerLock);
        overfilled = FServerChangeLog.Overfilled();
      }
      // While the server log is overfilled, no more changes are fetched until a Synchronize plays
      // it back.
      if (!overfilled) {
        const THalvernRemoteClient::TScopedLock client_lock(*RemoteClient());
        Call(ridFetchServerChanges, nullptr);
        AppendServerChanges(RemoteClient()->Response().ParamsQueue());
      }
    } catch (const std::exception&) {
      // The next round tries again; the caller's Synchronize reports errors.
    }
    lock.Lock();
  }
}

void THalvernRemoteWorkspaceServiceProxy::DoAfterStreaming() {
  if (AfterStreaming) AfterStreaming(this);
}

void THalvernRemoteWorkspaceServiceProxy::DoBeforeStreaming() {
  if (BeforeStreaming) BeforeStreaming(this);
}

void THalvernRemoteWorkspaceServiceProxy::DoStreaming(int64_t stream_size,
                                                      int64_t bytes_transferred,
                                                      bool& abort_transfer) {
  // `abort_transfer` is passed through so the handler can abort, with the proxy as sender.
  if (OnStreaming) OnStreaming(this, stream_size, bytes_transferred, abort_transfer);
}
