/*
 * Implements the reference-counted opening and closing of a remote channel, and guarded access to
 * its count and exchange deadline; each method holds the channel's re-entrant lock.
 */
#include "remote/HalvernRemoteChannel.h"

#include "remote/HalvernRemoteProtocol.h"

void THalvernRemoteChannel::Open() {
  THalvernLockGuard guard(FLock);
  if (FRefCount > 0) {
    ++FRefCount;
    return;
  }
  // DoConnect runs before the count is set, so a connect that raises leaves the count at 0 and the
  // next Open tries again.
  DoConnect();
  FRefCount = 1;
}

bool THalvernRemoteChannel::TryOpen() {
  // The lock is taken here and again inside Open, which a re-entrant lock allows; only errors
  // derived from std::exception become false.
  THalvernLockGuard guard(FLock);
  try {
    Open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void THalvernRemoteChannel::Close() {
  THalvernLockGuard guard(FLock);
  if (FRefCount > 1) {
    --FRefCount;
    return;
  }
  if (FRefCount == 0) return;
  // The count is 0 before the write, so a failing write still leaves the
  // channel closed; the connection ends in any case.
  FRefCount = 0;
  try {
    std::unique_ptr<THalvernWriter> writer = CreateWriter();
    writer->WriteByte(cmdEnd);
  } catch (...) {
    DoDisconnect();
    throw;
  }
  DoDisconnect();
}

bool THalvernRemoteChannel::IsOpen() {
  THalvernLockGuard guard(FLock);
  return FRefCount > 0;
}

int32_t THalvernRemoteChannel::RefCount() {
  THalvernLockGuard guard(FLock);
  return FRefCount;
}

void THalvernRemoteChannel::SetExchangeDeadline(std::chrono::steady_clock::time_point deadline) {
  THalvernLockGuard guard(FLock);
  FExchangeDeadline = deadline;
}

void THalvernRemoteChannel::ClearExchangeDeadline() {
  THalvernLockGuard guard(FLock);
  FExchangeDeadline.reset();
}

std::optional<std::chrono::steady_clock::time_point> THalvernRemoteChannel::ExchangeDeadline() {
  THalvernLockGuard guard(FLock);
  return FExchangeDeadline;
}
