// TRefServer: the reference central server's listener, its connections and
// its threads.
//
// `Threads` threads run one Asio I/O loop together: each accepts
// connections, moves their bytes, and runs the command of a message that it
// has gathered whole (TRefConnection) right there, so that the answer goes
// out without a hand-over to another thread. A thread is taken only while a
// command runs: clients that are silent, slow or stopped in the middle of a
// message hold no thread, and a long command keeps only its own thread from
// the others. The server holds at most MaxConnections connections: at the
// bound it stops accepting until one ends, and further clients wait in the
// system's listen queue. Stop ends the accepting and every connection,
// waits for the commands under way, and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "server/RefCommands.h"
#include "server/RefPageService.h"
#include "server/RefServerOptions.h"
#include "server/RefSessions.h"
#include "server/RefUsers.h"
#include "service/HalvernServiceNotifier.h"
#include "service/HalvernWatchdogFeeder.h"

struct TRefServerConfig {
  std::string ListenHost = "127.0.0.1";
  // 0 picks a free port; LocalPort tells which.
  uint16_t ListenPort = 8100;
  // The threads that serve the connections; as many commands run at once.
  int Threads = 16;
  std::chrono::seconds SessionTimeout{30 * 60};
  TRefVersion MinVersion{6, 0, 0};
  // How long a message may take once it has begun, and an answer to be taken.
  std::chrono::milliseconds ReadTimeOut{60000};
  // How long a connection may wait between exchanges, and pause within a message.
  std::chrono::milliseconds IdleTimeOut{10000};
  // The most sessions kept; the one idle the longest makes room for a new one.
  size_t MaxSessions = kRefDefaultMaxSessions;
  // Connections held at once; 0 takes what the process's descriptor limit
  // leaves after the server's own files.
  size_t MaxConnections = 0;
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
  // Idempotent; joins every thread and closes every connection.
  void Stop();
  // Tells the service manager's watchdog from the I/O loop, every
  // WatchdogPeriod, that the server is alive, so that a loop whose threads
  // are all stuck stops telling it; nothing without a watchdog. Call after
  // Start; it ends with Stop. `notifier` must outlive the server's run.
  void FeedWatchdog(THalvernServiceNotifier& notifier);

  const std::string& LocalHost() const { return FLocalHost; }
  uint16_t LocalPort() const { return FLocalPort; }
  TRefSessions& Sessions() { return FSessions; }
  const TRefServerStatistics& Statistics() const { return FStatistics; }

  // --- for the connections ---
  const TRefConnectionContext& Context() const { return FContext; }
  void ConnectionClosed() HALVERN_EXCLUDES(FConnectionLock);

 private:
  // Everything that lives from Start to Stop. Stop destroys it once its
  // threads have ended: the waits of the connections go with it, and with
  // them the last references to the connections, which close their sockets.
  struct TNetwork {
    explicit TNetwork(int threads);

    boost::asio::io_context Io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> WorkGuard;
    boost::asio::strand<boost::asio::io_context::executor_type> AcceptStrand;
    boost::asio::ip::tcp::acceptor Acceptor;
    boost::asio::steady_timer AcceptRetry;
    // Made by FeedWatchdog; before Io ends, its timer goes.
    std::optional<THalvernWatchdogFeeder> Watchdog;
    std::vector<std::thread> Threads;
  };

  void Listen();
  void Accept();
  // Serves the accepted socket `descriptor` as a new connection.
  void TakeConnection(int descriptor) HALVERN_EXCLUDES(FConnectionLock);
  // Accepts the next connection unless MaxConnections are open; on the accept strand.
  void AcceptNextOrPause() HALVERN_EXCLUDES(FConnectionLock);
  void Log(const std::string& text);

  TRefServerConfig FConfig;
  TRefSessions FSessions;
  TRefServerStatistics FStatistics;
  TRefConnectionContext FContext;
  std::string FLocalHost;
  uint16_t FLocalPort = 0;
  size_t FMaxConnections;

  THalvernStdMutex FConnectionLock;
  size_t FOpenConnections HALVERN_GUARDED_BY(FConnectionLock) = 0;
  bool FAcceptPaused HALVERN_GUARDED_BY(FConnectionLock) = false;
  bool FAcceptClosed HALVERN_GUARDED_BY(FConnectionLock) = false;

  std::unique_ptr<TNetwork> FNetwork;
};
