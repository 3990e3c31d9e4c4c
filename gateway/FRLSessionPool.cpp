#include "gateway/FRLSessionPool.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "gateway/FRLSessionLease.h"
#include "options/FRLInfoServerOptions.h"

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
                                 std::shared_ptr<const TFRLInfoServerOptions> options)
    : FSize(size), FOptions(std::move(options)), FKeeper([this] { KeepSessionsAlive(); }) {}

TFRLSessionPool::~TFRLSessionPool() {
  std::vector<std::unique_ptr<TFRLRemoteSession>> idle;
  {
    THalvernLockGuard guard(FLock);
    FStopping = true;
  }
  FStop.notify_all();
  FKeeper.join();
  {
    THalvernLockGuard guard(FLock);
    idle.swap(FIdle);
  }
  // Freed outside the lock: each logs off.
}

void TFRLSessionPool::KeepSessionsAlive() {
  THalvernUniqueLock lock(FLock);
  for (;;) {
    FStop.wait_for(lock.Native(), std::chrono::milliseconds(kKeepAliveInterval),
                   [this]() HALVERN_REQUIRES(FLock) { return FStopping; });
    if (FStopping) return;
    // Taken out while they talk, so that no call borrows one meanwhile.
    std::vector<std::unique_ptr<TFRLRemoteSession>> sessions;
    sessions.swap(FIdle);
    const uint64_t generation = FGeneration;
    lock.Unlock();
    KeepAlive(sessions);
    lock.Lock();
    if (generation == FGeneration) {
      for (auto& session : sessions) FIdle.push_back(std::move(session));
      FReturned.notify_all();
    } else {
      lock.Unlock();
      sessions.clear();  // of an earlier configuration: they log off
      lock.Lock();
    }
  }
}

void TFRLSessionPool::KeepAlive(std::vector<std::unique_ptr<TFRLRemoteSession>>& sessions) {
  for (auto& session : sessions) {
    THalvernRemoteClient& client = *session->Client;
    try {
      client.ForceKeepAlive();
    } catch (const std::exception&) {
      // The connection has ended; the next call makes a new one.
      client.ReleaseConnection();
    }
  }
}

std::unique_ptr<TFRLSessionLease> TFRLSessionPool::Borrow(const TFRLInfoServerOptions& options) {
  THalvernUniqueLock lock(FLock);
  if (&options != FOptions.get()) return nullptr;
  FReturned.wait(lock.Native(), [this]() HALVERN_REQUIRES(FLock) { return CanLend(); });
  // A reset while waiting: the call keeps the configuration it started with.
  if (&options != FOptions.get()) return nullptr;
  std::unique_ptr<TFRLRemoteSession> session;
  if (!FIdle.empty()) {
    session = std::move(FIdle.back());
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
    if (generation == FGeneration) {
      FIdle.push_back(std::move(session));
      FReturned.notify_one();
      return;
    }
  }
  session.reset();  // of an earlier configuration: logs off, outside the lock
}

void TFRLSessionPool::Reset(std::shared_ptr<const TFRLInfoServerOptions> options) {
  std::vector<std::unique_ptr<TFRLRemoteSession>> idle;
  {
    THalvernLockGuard guard(FLock);
    FOptions = std::move(options);
    ++FGeneration;
    FCount = 0;
    idle.swap(FIdle);
  }
  // Callers waiting for a session of the old configuration give up.
  FReturned.notify_all();
}
