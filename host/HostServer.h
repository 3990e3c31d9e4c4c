// THostServer: the listening side of ferulan-infoserver. It accepts
// connections on a few I/O threads and runs the extension's calls on a
// pool of worker threads, so that a slow call never holds up reading other
// connections' requests. It counts the calls in flight so that a stop can
// wait for them before the extension is told to terminate.
//
// Both waits are bounded, so that a slow central server cannot make the host
// pile up connections and calls until its descriptors or memory run out: it
// holds at most MaxConnections connections (at the bound it stops accepting
// until one ends; further clients wait in the system's listen queue), and at
// most MaxQueuedCalls calls wait for a worker (a further one is answered 503).
#pragma once

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "host/AccessLog.h"
#include "host/ExtensionLibrary.h"
#include "host/HostOptions.h"

// The host cannot listen on the address it was given.
class EHostStartError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

class THostServer {
 public:
  // `extension` and `access_log` (may be null) must outlive the server.
  THostServer(const THostOptions& options, TExtensionLibrary& extension, TAccessLog* access_log);
  ~THostServer();
  THostServer(const THostServer&) = delete;
  THostServer& operator=(const THostServer&) = delete;

  // Binds, listens and starts the I/O threads. Throws EHostStartError.
  void Start();
  // Where the server listens; valid after Start.
  boost::asio::ip::tcp::endpoint LocalEndpoint() const { return FLocalEndpoint; }

  // Blocks until SIGINT or SIGTERM arrives (or RequestStop is called).
  void WaitForStopRequest() HALVERN_EXCLUDES(FLock);
  void RequestStop() HALVERN_EXCLUDES(FLock);

  // Stops accepting, waits up to `bound` for the calls in flight and their
  // answers, then stops all I/O. True when no call is left inside the
  // extension: then the extension may be terminated and unloaded safely.
  bool Stop(std::chrono::steady_clock::duration bound) HALVERN_EXCLUDES(FLock);

  // --- for the connections ---
  const THostOptions& Options() const { return FOptions; }
  TAccessLog* AccessLog() const { return FAccessLog; }
  boost::asio::thread_pool& Workers() { return FWorkers; }
  bool Stopping() const HALVERN_EXCLUDES(FLock);
  // An answer is in flight from the hand-off of its call to the worker (or
  // from the host's own answer) until it is sent and logged.
  void AnswerBegins() HALVERN_EXCLUDES(FLock);
  void AnswerEnds() HALVERN_EXCLUDES(FLock);
  // Runs one call in the extension; false (and no call) once the host has stopped.
  bool CallExtension(EXTENSION_CONTROL_BLOCK& block, uint32_t& result) HALVERN_EXCLUDES(FLock);
  // A call waits for a worker from its hand-off until the worker takes it;
  // false (and nothing counted) when MaxQueuedCalls are already waiting.
  bool TryQueueCall() HALVERN_EXCLUDES(FLock);
  void CallLeftQueue() HALVERN_EXCLUDES(FLock);
  // A connection's life; accepting pauses while MaxConnections are open.
  void ConnectionOpened() HALVERN_EXCLUDES(FConnectionLock);
  void ConnectionClosed() HALVERN_EXCLUDES(FConnectionLock);

 private:
  void Accept();
  // Accepts the next connection unless MaxConnections are open; on the accept strand.
  void AcceptNextOrPause() HALVERN_EXCLUDES(FConnectionLock);
  void CloseAccepting() HALVERN_EXCLUDES(FConnectionLock);
  // SIGINT and SIGTERM ask the server to stop; SIGHUP reopens the access log.
  void WaitForSignal();
  void ReopenAccessLog();

  THostOptions FOptions;
  TExtensionLibrary& FExtension;
  TAccessLog* FAccessLog;

  // Before the I/O context: connections that its destruction frees still
  // report their end here.
  THalvernStdMutex FConnectionLock;
  uint64_t FOpenConnections HALVERN_GUARDED_BY(FConnectionLock) = 0;
  bool FAcceptPaused HALVERN_GUARDED_BY(FConnectionLock) = false;
  bool FAcceptClosed HALVERN_GUARDED_BY(FConnectionLock) = false;

  boost::asio::io_context FIoContext;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> FWorkGuard;
  boost::asio::strand<boost::asio::io_context::executor_type> FAcceptStrand;
  boost::asio::ip::tcp::acceptor FAcceptor;
  boost::asio::steady_timer FAcceptRetry;
  boost::asio::signal_set FSignals;
  boost::asio::thread_pool FWorkers;
  std::vector<std::thread> FIoThreads;
  boost::asio::ip::tcp::endpoint FLocalEndpoint;

  mutable THalvernStdMutex FLock;
  std::condition_variable FChanged;
  bool FStopRequested HALVERN_GUARDED_BY(FLock) = false;
  bool FStopping HALVERN_GUARDED_BY(FLock) = false;
  bool FExtensionClosed HALVERN_GUARDED_BY(FLock) = false;
  unsigned FAnswersInFlight HALVERN_GUARDED_BY(FLock) = 0;
  unsigned FCallsInExtension HALVERN_GUARDED_BY(FLock) = 0;
  unsigned FQueuedCalls HALVERN_GUARDED_BY(FLock) = 0;
};
