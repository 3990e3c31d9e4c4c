#include "gateway/FRLSessionPool.h"

#include <cerrno>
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
    : FSize(size), FOptions(std::move(options)) {}

TFRLSessionPool::~TFRLSessionPool() {
  std::vector<std::unique_ptr<TFRLRemoteSession>> idle;
  {
    THalvernLockGuard guard(FLock);
    idle.swap(FIdle);
  }
  // Freed outside the lock: each logs off.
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
    session->Client->SetKeepAliveInterval(kKeepAliveInterval);
    session->Client->SetKeepAlive(true);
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
