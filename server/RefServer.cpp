#include "server/RefServer.h"

#include <sys/socket.h>

#include <algorithm>

#include "foundation/HalvernLogs.h"

namespace {

// How long the accepting thread waits for a client before it looks whether
// the server stops.
constexpr int32_t kAcceptSlice = 200;
// The listen queue of the system; the socket layer's own backlog of 5 would
// refuse bursts of clients that the pool serves in a moment.
constexpr int kListenBacklog = 128;
// A failed accept (for example no descriptors left) is retried after this pause.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

}  // namespace

TRefServer::TRefServer(TRefServerConfig config, const TRefUsers& users, TRefPageService& pages)
    : FConfig(std::move(config)),
      FSessions(FConfig.SessionTimeout, FConfig.Clock, FConfig.MaxSessions),
      FContext{users,
               FSessions,
               pages,
               FConfig.MinVersion,
               FConfig.ReadTimeOut,
               FConfig.IdleTimeOut,
               FStopping,
               FStatistics,
               FConfig.Storage,
               FConfig.Workspace,
               FConfig.MaxRequestBytes},
      FQueueCapacity(FConfig.QueueCapacity > 0
                         ? FConfig.QueueCapacity
                         : static_cast<size_t>(std::max(FConfig.Threads, 1)) * 4) {}

TRefServer::~TRefServer() {
  Stop();
}

void TRefServer::Start() {
  FListener.SetLocalHost(FConfig.ListenHost);
  FListener.SetLocalPort(FConfig.ListenPort);
  FListener.CreateSocket();
  const int reuse = 1;
  setsockopt(static_cast<int>(FListener.Handle()), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  FListener.Bind();
  FListener.Listen();
  listen(static_cast<int>(FListener.Handle()), kListenBacklog);
  const int threads = std::max(FConfig.Threads, 1);
  for (int i = 0; i < threads; ++i) FWorkers.emplace_back([this] { WorkerLoop(); });
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

void TRefServer::Stop() {
  {
    std::lock_guard guard(FQueueLock);
    FStopping = true;
  }
  FWorkQueued.notify_all();
  FRoomInQueue.notify_all();
  if (FAcceptor.joinable()) FAcceptor.join();
  for (std::thread& worker : FWorkers) {
    if (worker.joinable()) worker.join();
  }
  FWorkers.clear();
  {
    std::lock_guard guard(FQueueLock);
    FQueue.clear();
  }
  FListener.CloseSocket(tssdBoth);
}

void TRefServer::AcceptLoop() {
  while (!FStopping) {
    try {
      if (!FListener.Poll(kAcceptSlice, ssmRead)) continue;
      std::unique_ptr<THalvernTCPSocket> socket = FListener.Accept();
      ++FStatistics.Connections;
      socket->EnableNoDelay(true);
      if (!Enqueue(std::move(socket))) return;
    } catch (const std::exception& error) {
      Log(std::string("accept failed: ") + error.what());
      std::this_thread::sleep_for(kAcceptRetryPause);
    }
  }
}

bool TRefServer::Enqueue(std::unique_ptr<THalvernTCPSocket> socket) {
  std::unique_lock guard(FQueueLock);
  FRoomInQueue.wait(guard, [this] { return FStopping || FQueue.size() < FQueueCapacity; });
  if (FStopping) return false;
  FQueue.push_back(std::move(socket));
  guard.unlock();
  FWorkQueued.notify_one();
  return true;
}

std::unique_ptr<THalvernTCPSocket> TRefServer::Dequeue() {
  std::unique_lock guard(FQueueLock);
  FWorkQueued.wait(guard, [this] { return FStopping || !FQueue.empty(); });
  if (FStopping) return nullptr;
  std::unique_ptr<THalvernTCPSocket> socket = std::move(FQueue.front());
  FQueue.pop_front();
  guard.unlock();
  FRoomInQueue.notify_one();
  return socket;
}

void TRefServer::WorkerLoop() {
  for (;;) {
    std::unique_ptr<THalvernTCPSocket> socket = Dequeue();
    if (!socket) return;
    TRefConnection connection(std::move(socket), FContext);
    connection.Serve();
  }
}

void TRefServer::Log(const std::string& text) {
  HalvernLogManager().AddEntry(letError, text, kRefServerLogNamespace);
}
