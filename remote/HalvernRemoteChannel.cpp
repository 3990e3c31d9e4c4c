#include "remote/HalvernRemoteChannel.h"

#include <mutex>

void THalvernRemoteChannel::Open() {
  std::lock_guard guard(FLock);
  if (FRefCount > 0) {
    ++FRefCount;
    return;
  }
  DoConnect();
  FRefCount = 1;
}

bool THalvernRemoteChannel::TryOpen() {
  std::lock_guard guard(FLock);
  try {
    Open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void THalvernRemoteChannel::Close() {
  std::lock_guard guard(FLock);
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
    writer->WriteByte(0);
  } catch (...) {
    DoDisconnect();
    throw;
  }
  DoDisconnect();
}

bool THalvernRemoteChannel::IsOpen() {
  std::lock_guard guard(FLock);
  return FRefCount > 0;
}

int32_t THalvernRemoteChannel::RefCount() {
  std::lock_guard guard(FLock);
  return FRefCount;
}

void THalvernRemoteChannel::SetExchangeDeadline(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard guard(FLock);
  FExchangeDeadline = deadline;
}

void THalvernRemoteChannel::ClearExchangeDeadline() {
  std::lock_guard guard(FLock);
  FExchangeDeadline.reset();
}

std::optional<std::chrono::steady_clock::time_point> THalvernRemoteChannel::ExchangeDeadline() {
  std::lock_guard guard(FLock);
  return FExchangeDeadline;
}
