// THostServer: the listening side of ferulan-infoserver.
//
// Who does what. One Asio I/O context serves everything: the accept, every
// connection's reads, writes and timers, and the signals. It is run by
// --threads + 1 threads, all alike. Each connection (THttpConnection) owns
// its socket and runs its handlers on a strand of its own, so that one
// thread at a time works on it. The thread that finds a request complete
// runs its extension call right there, inside that handler, and writes the
// answer itself: no call is handed to another thread, so a call costs no
// wake-up of a second thread on its way in or out.
//
// While a call runs, its thread is busy and the other threads go on running
// the I/O context. TCallSlots lets at most --threads calls run at once, so
// at least one thread is always left to read other connections' requests,
// answer them 503 when the calls waiting for a slot are at their bound
// (MaxQueuedCalls), and queue a call otherwise; a call that ends hands its
// slot to the first waiting call, which its connection then runs on
// whichever thread takes it up.
//
// The server counts the answers in flight so that a stop can wait for them
// before the extension is told to terminate, and the calls inside the
// extension so that it knows whether the extension may be unloaded.
//
// Both waits are bounded, so that a slow central server cannot make the host
// pile up connections and calls until its descriptors or memory run out: it
// holds at most MaxConnections connections (at the bound it stops accepting
// until one ends; further clients wait in the system's listen queue), and at
// most MaxQueuedCalls calls wait for a slot (a further one is answered 503).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "host/AccessLog.h"
#include "host/CallSlots.h"
#include "host/ExtensionLibrary.h"
#include "host/HostMetrics.h"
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

  // Binds, listens and starts the threads that run the I/O context. Throws
  // EHostStartError.
  void Start();
  // Where the server listens; valid after Start.
  boost::asio::ip::tcp::endpoint LocalEndpoint() const { return FLocalEndpoint; }

  // Blocks until SIGINT or SIGTERM arrives (or RequestStop is called).
  void WaitForStopRequest() HALVERN_EXCLUDES(FLock);
  void RequestStop() HALVERN_EXCLUDES(FLock);

  // Stops accepting, waits up to `bound` for the calls in flight and their
  // answers (calls waiting for a thread run when one is free), answers 503
  // to the calls still waiting when `bound` has passed, then stops all I/O. True when no call is
  // left inside the extension: then the extension may be terminated and unloaded safely. False
  // leaves the threads of the calls still inside the extension running: the process must then end
  // without destroying the server.
  bool Stop(std::chrono::steady_clock::duration bound) HALVERN_EXCLUDES(FLock);

  // The I/O context the connections run on; a handler that no longer runs
  // there shows a wedged loop (service/HalvernWatchdogFeeder.h).
  boost::asio::io_context& IoContext() { return FIoContext; }

  // --- for the connections ---
  const THostOptions& Options() const { return FOptions; }
  TAccessLog* AccessLog() const { return FAccessLog; }
  TCallSlots& CallSlots() { return FCallSlots; }
  bool Stopping() const { return FStopping.load(); }
  // Once the stop's bound has passed, a call that was waiting for a slot
  // gets 503 instead of running; the slot it may have been handed stays
  // taken, as the host stops anyway.
  bool DrainEnded() const { return FDrainEnded.load(); }
  THostMetrics& Metrics() { return FMetrics; }
  // An answer is in flight from the admission of its call (or from the
  // start of the host's own answer) until it is sent and logged.
  void AnswerBegins();
  void AnswerEnds() HALVERN_EXCLUDES(FLock);
  // Runs one call in the extension; false (and no call) once the host has stopped.
  bool CallExtension(EXTENSION_CONTROL_BLOCK& block, uint32_t& result) HALVERN_EXCLUDES(FLock);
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
  // Waits until `done` holds or `deadline` passes; true when it holds.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done)
      HALVERN_EXCLUDES(FLock);
  // Answers 503 to the calls still waiting for a slot, and waits up to
  // kRefusalBound for those answers.
  void RefuseWaitingCalls() HALVERN_EXCLUDES(FLock);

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
  std::vector<std::thread> FThreads;
  boost::asio::ip::tcp::endpoint FLocalEndpoint;

  TCallSlots FCallSlots;
  THostMetrics FMetrics;

  // Read on every call without a lock. FChanged is notified for the
  // answers only once stopping, when Stop waits for them.
  std::atomic<bool> FStopping = false;
  std::atomic<bool> FDrainEnded = false;
  std::atomic<unsigned> FAnswersInFlight = 0;

  mutable THalvernStdMutex FLock;
  std::condition_variable FChanged;
  bool FStopRequested HALVERN_GUARDED_BY(FLock) = false;
  bool FExtensionClosed HALVERN_GUARDED_BY(FLock) = false;
  unsigned FCallsInExtension HALVERN_GUARDED_BY(FLock) = 0;
};
