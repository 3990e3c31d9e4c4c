#include "host/HostServer.h"

#include <unistd.h>

#include <csignal>
#include <iostream>

#include <boost/asio/post.hpp>

#include "foundation/HalvernJournal.h"
#include "host/HttpConnection.h"
#include "host/ListeningSocket.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// After a failed accept (out of descriptors) the next one waits a little.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// Once the drain time has passed, the 503s to the calls still waiting get
// this long to go out before the I/O stops.
constexpr auto kRefusalBound = std::chrono::seconds(2);

}  // namespace

THostServer::THostServer(const THostOptions& options, TExtensionLibrary& extension,
                         TAccessLog* access_log)
    : FOptions(options),
      FExtension(extension),
      FAccessLog(access_log),
      FWorkGuard(FIoContext.get_executor()),
      FAcceptStrand(asio::make_strand(FIoContext)),
      FAcceptor(FAcceptStrand),
      FAcceptRetry(FAcceptStrand),
      FSignals(FIoContext, SIGINT, SIGTERM, SIGHUP),
      FCallSlots(options.Threads, options.MaxQueuedCalls),
      FMetrics([this] { return static_cast<double>(FCallSlots.WaitingCount()); },
               [this] {
                 THalvernLockGuard guard(FConnectionLock);
                 return static_cast<double>(FOpenConnections);
               }) {}

THostServer::~THostServer() {
  CloseAccepting();
  FWorkGuard.reset();
  FIoContext.stop();
  for (std::thread& thread : FThreads) {
    if (thread.joinable()) thread.join();
  }
}

void THostServer::Start() {
  FLocalEndpoint = ListenOn(FAcceptor, FOptions.ListenHost, FOptions.ListenPort, "");

  WaitForSignal();
  asio::post(FAcceptStrand, [this] { Accept(); });
  // One thread more than calls may run, so that one is always free to read
  // requests while every slot is taken.
  for (unsigned i = 0; i < FOptions.Threads + 1; ++i) {
    FThreads.emplace_back([this] { FIoContext.run(); });
  }
}

void THostServer::Accept() {
  FAcceptor.async_accept(asio::make_strand(FIoContext),
                         [this](boost::system::error_code error, tcp::socket socket) {
                           if (error == asio::error::operation_aborted || !FAcceptor.is_open())
                             return;
                           if (error) {
                             FAcceptRetry.expires_after(kAcceptRetryDelay);
                             FAcceptRetry.async_wait([this](boost::system::error_code wait_error) {
                               if (!wait_error && FAcceptor.is_open()) Accept();
                             });
                             return;
                           }
                           ConnectionOpened();
                           std::make_shared<THttpConnection>(std::move(socket), *this)->Start();
                           AcceptNextOrPause();
                         });
}

void THostServer::AcceptNextOrPause() {
  {
    THalvernLockGuard guard(FConnectionLock);
    if (FAcceptClosed) return;
    if (FOptions.MaxConnections > 0 && FOpenConnections >= FOptions.MaxConnections) {
      FAcceptPaused = true;
      return;
    }
  }
  Accept();
}

void THostServer::CloseAccepting() {
  THalvernLockGuard guard(FConnectionLock);
  FAcceptClosed = true;
}

void THostServer::ConnectionOpened() {
  THalvernLockGuard guard(FConnectionLock);
  ++FOpenConnections;
}

void THostServer::ConnectionClosed() {
  THalvernLockGuard guard(FConnectionLock);
  --FOpenConnections;
  if (FAcceptPaused && !FAcceptClosed) {
    FAcceptPaused = false;
    asio::post(FAcceptStrand, [this] { AcceptNextOrPause(); });
  }
}

void THostServer::WaitForSignal() {
  FSignals.async_wait([this](boost::system::error_code error, int signal_number) {
    if (error) return;
    if (signal_number != SIGHUP) {
      RequestStop();
      return;
    }
    ReopenAccessLog();
    WaitForSignal();
  });
}

void THostServer::ReopenAccessLog() {
  if (FAccessLog == nullptr) return;
  try {
    FAccessLog->Reopen();
  } catch (const EAccessLogError& error) {
    // The old file stays in use; the message goes where the host's own
    // messages go, so that the administrator sees why rotation failed.
    std::cerr << JournalPrefix(STDERR_FILENO, THalvernJournalLevel::Error)
              << "ferulan-infoserver: " << error.what() << std::endl;
  }
}

void THostServer::RequestStop() {
  THalvernLockGuard guard(FLock);
  FStopRequested = true;
  FChanged.notify_all();
}

void THostServer::WaitForStopRequest() {
  THalvernUniqueLock lock(FLock);
  FChanged.wait(lock.Native(), [this]() HALVERN_REQUIRES(FLock) { return FStopRequested; });
}

bool THostServer::Stop(std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  CloseAccepting();
  asio::post(FAcceptStrand, [this] {
    boost::system::error_code ignored;
    FAcceptor.close(ignored);
    FAcceptRetry.cancel();
  });
  FStopping = true;
  if (!WaitUntil(deadline, [this] { return FAnswersInFlight == 0; })) RefuseWaitingCalls();
  bool safe_to_unload = false;
  {
    THalvernLockGuard guard(FLock);
    FExtensionClosed = true;
    safe_to_unload = FCallsInExtension == 0;
  }
  FWorkGuard.reset();
  FIoContext.stop();
  // A thread still inside the extension cannot be joined; the process ends
  // with it (see Stop in the header).
  if (!safe_to_unload) return false;
  for (std::thread& thread : FThreads) thread.join();
  FThreads.clear();
  return true;
}

bool THostServer::WaitUntil(std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& done) {
  // AnswerEnds notifies under the lock once FStopping is set, so no change is missed.
  THalvernUniqueLock lock(FLock);
  return FChanged.wait_until(lock.Native(), deadline, done);
}

void THostServer::RefuseWaitingCalls() {
  FDrainEnded = true;
  for (std::function<void()>& start : FCallSlots.TakeWaiting()) start();
  // What is left in flight then are the calls still inside the extension.
  WaitUntil(std::chrono::steady_clock::now() + kRefusalBound,
            [this]() HALVERN_REQUIRES(FLock) { return FAnswersInFlight <= FCallsInExtension; });
}

void THostServer::AnswerBegins() {
  ++FAnswersInFlight;
}

void THostServer::AnswerEnds() {
  // Stop sets FStopping before it looks at the count, and this reads
  // FStopping after changing it, so one of the two sees the other.
  --FAnswersInFlight;
  if (!FStopping) return;
  THalvernLockGuard guard(FLock);
  FChanged.notify_all();
}

bool THostServer::CallExtension(EXTENSION_CONTROL_BLOCK& block, uint32_t& result) {
  {
    THalvernLockGuard guard(FLock);
    if (FExtensionClosed) return false;
    ++FCallsInExtension;
  }
  result = FExtension.HttpExtensionProc(block);
  THalvernLockGuard guard(FLock);
  --FCallsInExtension;
  return true;
}
