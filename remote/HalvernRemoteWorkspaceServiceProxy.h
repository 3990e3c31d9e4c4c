// THalvernRemoteWorkspaceServiceProxy: the client-side face of the central
// server's workspace service (service 3). It loads the installation's
// workspace (request 1), stores it (3, administrators only), keeps it in
// step by exchanging change logs (4), changes the user's password (5) and,
// with ServerPolling set, fetches the others' changes in the background
// (request 2) so that the next Synchronize plays them back.
//
// Like the storage service proxy it holds the workspace's write lock while
// it loads, stores or synchronises, so edits on other threads are recorded
// afterwards, and Close keeps unsent edits unless told to discard them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "data/HalvernDataChangeLog.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteServiceProxy.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"

class THalvernRemoteWorkspace;
namespace halvern_proxy {
template <class TProxy>
class TPollingPause;
}  // namespace halvern_proxy

class EHalvernRemoteWorkspaceServiceError : public EHalvernRemoteError {
 public:
  using EHalvernRemoteError::EHalvernRemoteError;
};

enum THalvernRemoteWorkspaceOperation { woNone, woLoad, woStore, woSynchronize };
enum THalvernRemoteWorkspaceStatus { wsOffline, wsOnline };
enum THalvernRemoteWorkspaceSynchronizeResult { wsrNoNewData, wsrNewData, wsrConflict };

class THalvernRemoteWorkspaceServiceProxy : public THalvernRemoteServiceProxy {
  HALVERN_CLASS(THalvernRemoteWorkspaceServiceProxy)
 public:
  static constexpr uint16_t kWorkspaceServiceID = 3;
  enum TRequestID : uint16_t {
    ridLoad = 1,
    ridFetchServerChanges = 2,
    ridStore = 3,
    ridSynchronize = 4,
    ridChangePassword = 5
  };
  static constexpr uint16_t kConflictErrorCode = 2;

  THalvernRemoteWorkspaceServiceProxy(THalvernRemoteClient* remote_client,
                                      THalvernRemoteWorkspace* workspace);
  ~THalvernRemoteWorkspaceServiceProxy() override;

  THalvernRemoteWorkspaceOperation Operation() const { return FOperation; }
  THalvernRemoteWorkspaceStatus Status() const { return FStatus; }
  THalvernRemoteWorkspace* Workspace() const { return FWorkspace; }
  bool ServerPolling() const { return FServerPolling; }
  // Switching it off stops a running poll; switching it on starts one when online.
  void SetServerPolling(bool value);
  // How long the polling thread waits between fetches (10 s).
  std::chrono::milliseconds PollingInterval() const { return FPollingInterval; }
  void SetPollingInterval(std::chrono::milliseconds value) { FPollingInterval = value; }

  THalvernNotifyEvent BeforeStreaming;
  THalvernNotifyEvent AfterStreaming;
  THalvernStreamProgressEvent OnStreaming;
  THalvernExceptionEvent OnError;

  void Load();
  void Store();
  // Offline: wsrNoNewData without talking to the server. An empty local log
  // is not sent; what polling collected is played back.
  THalvernRemoteWorkspaceSynchronizeResult Synchronize(std::string& conflict_message);
  // Raises EHalvernRemoteWorkspaceServiceError when the server refuses.
  void ChangePassword(const std::string& old_password, const std::string& new_password);
  // As the storage service proxy's Close.
  bool Close(bool discard_unsent_changes = false);
  // Changes fetched by polling and not yet played back.
  bool HasServerChanges() HALVERN_EXCLUDES(FServerLock);

 protected:
  virtual void DoAfterStreaming();
  virtual void DoBeforeStreaming();
  virtual void DoStreaming(int64_t stream_size, int64_t bytes_transferred, bool& abort_transfer);

 private:
  friend class halvern_proxy::TPollingPause<THalvernRemoteWorkspaceServiceProxy>;

  // One call of `request_id` under the client's lock; raises on an error
  // response with any code but those in `accepted`. Returns the error code.
  uint16_t Call(uint16_t request_id, const std::function<void(THalvernRemoteParamsQueue&)>& push,
                uint16_t accepted = 0);
  // Load and Store: the frame with the events, the locks and OnError.
  void RunOperation(THalvernRemoteWorkspaceOperation operation, const std::function<void()>& body);
  void GoOnline() HALVERN_EXCLUDES(FServerLock);
  void AppendServerChanges(THalvernRemoteParamsQueue& results) HALVERN_EXCLUDES(FServerLock);
  THalvernRemoteWorkspaceSynchronizeResult ExchangeChangeLogs(std::string& conflict_message)
      HALVERN_EXCLUDES(FServerLock);
  void StartPolling() HALVERN_EXCLUDES(FPollLock);
  void StopPolling() HALVERN_EXCLUDES(FPollLock);
  void PollLoop() HALVERN_EXCLUDES(FPollLock, FServerLock);

  THalvernRemoteWorkspace* FWorkspace;
  std::atomic<THalvernRemoteWorkspaceOperation> FOperation{woNone};
  THalvernRemoteWorkspaceStatus FStatus = wsOffline;
  bool FServerPolling = false;
  std::chrono::milliseconds FPollingInterval{10000};

  // Guards the server change log between the polling thread and the caller.
  THalvernStdMutex FServerLock;
  THalvernDataChangeLog FServerChangeLog HALVERN_GUARDED_BY(FServerLock);

  // The polling thread waits on FPollWake between fetches until FPollStop
  // is set. The thread itself is started and joined by the caller's thread.
  THalvernStdMutex FPollLock;
  std::condition_variable FPollWake;
  bool FPollStop HALVERN_GUARDED_BY(FPollLock) = false;
  std::thread FPoller;
};
