// TRefServer: the reference central server's listener and its pool of
// connection threads.
//
// One thread accepts connections and puts them in a bounded queue; a fixed
// number of worker threads take them from there and serve one connection
// each at a time. When the queue is full, accepting waits, so a flood of
// clients waits in the system's listen queue instead of costing threads or
// memory here. Stop ends the accepting, aborts the waits of the connections
// under way at their next slice, and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/HalvernSockets.h"
#include "server/RefConnection.h"
#include "server/RefPageService.h"
#include "server/RefServerOptions.h"
#include "server/RefSessions.h"
#include "server/RefUsers.h"

struct TRefServerConfig {
  std::string ListenHost = "127.0.0.1";
  // 0 picks a free port; LocalPort tells which.
  uint16_t ListenPort = 8100;
  int Threads = 16;
  std::chrono::seconds SessionTimeout{30 * 60};
  TRefVersion MinVersion{6, 0, 0};
  std::chrono::milliseconds ReadTimeOut{60000};
  // How long a connection may wait between exchanges.
  std::chrono::milliseconds IdleTimeOut{10000};
  // The most sessions kept; the one idle the longest makes room for a new one.
  size_t MaxSessions = kRefDefaultMaxSessions;
  // Accepted connections that may wait for a worker; 0 means four per worker.
  size_t QueueCapacity = 0;
  // The sessions' clock; the steady clock when empty.
  TRefClock Clock;
  // Used, not owned; without it requests 1 to 4 of the storage service get status 3.
  TRefStorageService* Storage = nullptr;
  // Used, not owned; without it service 3 gets status 3.
  TRefWorkspaceService* Workspace = nullptr;
  // A call whose request takes more bytes ends its connection unanswered.
  int64_t MaxRequestBytes = kRefMaxRequestBytes;
};

class TRefServer {
 public:
  // `users` and `pages` are used, not owned, and must outlive the server.
  TRefServer(TRefServerConfig config, const TRefUsers& users, TRefPageService& pages);
  ~TRefServer();
  TRefServer(const TRefServer&) = delete;
  TRefServer& operator=(const TRefServer&) = delete;

  // Binds, listens and starts the threads; raises EHalvernSocketError when
  // the address cannot be used.
  void Start();
  // Idempotent; joins every thread.
  void Stop();

  const std::string& LocalHost() const { return FListener.LocalHost(); }
  uint16_t LocalPort() const { return FListener.LocalPort(); }
  TRefSessions& Sessions() { return FSessions; }
  const TRefServerStatistics& Statistics() const { return FStatistics; }

 private:
  void AcceptLoop();
  void WorkerLoop();
  // Waits while the queue is full; false when the server stops meanwhile.
  bool Enqueue(std::unique_ptr<THalvernTCPSocket> socket);
  // Nothing when the server stops.
  std::unique_ptr<THalvernTCPSocket> Dequeue();
  void Log(const std::string& text);

  TRefServerConfig FConfig;
  TRefSessions FSessions;
  std::atomic<bool> FStopping{false};
  TRefServerStatistics FStatistics;
  TRefConnectionContext FContext;
  THalvernTCPSocket FListener;

  std::mutex FQueueLock;
  // Separate conditions so that each hand-over wakes one thread, not all.
  std::condition_variable FWorkQueued;   // workers wait for a connection
  std::condition_variable FRoomInQueue;  // the acceptor waits while the queue is full
  std::deque<std::unique_ptr<THalvernTCPSocket>> FQueue;
  size_t FQueueCapacity;

  std::thread FAcceptor;
  std::vector<std::thread> FWorkers;
};
