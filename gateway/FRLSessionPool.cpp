#include "gateway/FRLSessionPool.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "gateway/FRLSessionLease.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/HalvernSockets.h"

uint32_t TFRLSessionPool::SizeFromEnvironment() {
  const char* text = std::getenv("FERULAN_SESSION_POOL");
  if (text == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  const long size = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || size < 1 || size > kMaxSize) return 0;
  return static_cast<uint32_t>(size);
}

TFRLSessionPool::TFRLSessionPool(uint32_t size,
                                 std::shared_ptr<const TFRLInfoServerOptions> options,
                                 std::chrono::milliseconds keep_alive_interval)
    : FSize(size), FKeepAliveInterval(keep_alive_interval), FOptions(std::move(options)) {}

TFRLSessionPool::~TFRLSessionPool() {
  Stop(std::chrono::steady_clock::now());
}

void TFRLSessionPool::Start() {
  if (FKeeper.joinable()) return;
  FKeeper = std::thread([this] { KeepSessionsAlive(); });
}

void TFRLSessionPool::Stop(std::chrono::steady_clock::time_point deadline) {
  {
    THalvernLockGuard guard(FLock);
    FStopping = true;
  }
  FStop.notify_all();
  // Borrowers that wait give up.
  FReturned.notify_all();
  if (FKeeper.joinable()) FKeeper.join();
  std::vector<std::unique_ptr<TFRLRemoteSession>> idle;
  {
    THalvernLockGuard guard(FLock);
    idle = TakeIdle();
  }
  // Outside the lock: each logoff talks to the server.
  for (const std::unique_ptr<TFRLRemoteSession>& session : idle) session->LogOff(deadline);
}

std::vector<std::unique_ptr<TFRLRemoteSession>> TFRLSessionPool::TakeIdle() {
  std::vector<std::unique_ptr<TFRLRemoteSession>> sessions;
  for (TIdleSession& idle : FIdle) sessions.push_back(std::move(idle.Session));
  FIdle.clear();
  return sessions;
}

void TFRLSessionPool::KeepSessionsAlive() {
  THalvernUniqueLock lock(FLock);
  while (!FStopping) {
    FStop.wait_for(lock.Native(), FKeepAliveInterval,
                   [this]() HALVERN_REQUIRES(FLock) { return FStopping; });
    // Every session quiet since the round began, one after the other: while
    // one waits for the server, the others can be lent.
    const auto round = std::chrono::steady_clock::now();
    std::unique_ptr<TFRLRemoteSession> session;
    while (!FStopping && (session = TakeQuietSince(round)) != nullptr) {
      const uint64_t generation = FGeneration;
      lock.Unlock();
      KeepAlive(*session);
      lock.Lock();
      if (generation == FGeneration) {
        FIdle.push_back({std::move(session), std::chrono::steady_clock::now()});
        FReturned.notify_one();
      } else {
        lock.Unlock();
        // Of an earlier configuration: done with.
        session->LogOff();
        session.reset();
        lock.Lock();
      }
    }
  }
}

std::unique_ptr<TFRLRemoteSession> TFRLSessionPool::TakeQuietSince(
    std::chrono::steady_clock::time_point moment) {
  for (auto idle = FIdle.begin(); idle != FIdle.end(); ++idle) {
    if (idle->QuietSince > moment) continue;
    std::unique_ptr<TFRLRemoteSession> session = std::move(idle->Session);
    FIdle.erase(idle);
    return session;
  }
  return nullptr;
}

void TFRLSessionPool::KeepAlive(TFRLRemoteSession& session) {
  THalvernRemoteClient& client = *session.Client;
  client.SetDeadline(std::chrono::steady_clock::now() + kKeepAliveDeadline);
  try {
    client.ForceKeepAlive();
  } catch (const std::exception&) {
    // The connection has ended, or the server did not answer in time; the
    // next call makes a new one.
    client.ReleaseConnection();
  }
  client.ClearDeadline();
}

TFRLSessionPool::TSessionCounts TFRLSessionPool::Counts() {
  THalvernLockGuard guard(FLock);
  const auto idle = static_cast<uint32_t>(FIdle.size());
  return {FCount - idle, idle};
}

std::unique_ptr<TFRLSessionLease> TFRLSessionPool::Borrow(
    const TFRLInfoServerOptions& options, std::chrono::steady_clock::time_point deadline) {
  THalvernUniqueLock lock(FLock);
  if (&options != FOptions.get()) return nullptr;
  if (!FReturned.wait_until(lock.Native(), deadline,
                            [this]() HALVERN_REQUIRES(FLock) { return FStopping || CanLend(); })) {
    throw EHalvernSocketError(kSocketErrorTimedOut);
  }
  // A reset while waiting: the call keeps the configuration it started
  // with. A stop: no session for it.
  if (FStopping || &options != FOptions.get()) return nullptr;
  std::unique_ptr<TFRLRemoteSession> session;
  if (!FIdle.empty()) {
    session = std::move(FIdle.back().Session);
    FIdle.pop_back();
  } else {
    session = std::make_unique<TFRLRemoteSession>(options, options.Username(), options.Password());
    ++FCount;
  }
  return std::make_unique<TFRLSessionLease>(*this, std::move(session), FGeneration);
}

void TFRLSessionPool::GiveBack(std::unique_ptr<TFRLRemoteSession> session, uint64_t generation) {
  {
    THalvernLockGuard guard(FLock);
    if (!FStopping && generation == FGeneration) {
      FIdle.push_back({std::move(session), std::chrono::steady_clock::now()});
      FReturned.notify_one();
      return;
    }
  }
  // Of an earlier configuration, or the pool has stopped: logs off, outside the lock.
  session->LogOff();
}

void TFRLSessionPool::Reset(std::shared_ptr<const TFRLInfoServerOptions> options) {
  std::vector<std::unique_ptr<TFRLRemoteSession>> idle;
  {
    THalvernLockGuard guard(FLock);
    FOptions = std::move(options);
    ++FGeneration;
    FCount = 0;
    idle = TakeIdle();
  }
  // Callers waiting for a session of the old configuration give up.
  FReturned.notify_all();
  // One deadline for all: a stalled server holds the reload no longer than one logoff.
  const auto deadline = std::chrono::steady_clock::now() + kFRLLogoffDeadline;
  for (const std::unique_ptr<TFRLRemoteSession>& session : idle) session->LogOff(deadline);
}
