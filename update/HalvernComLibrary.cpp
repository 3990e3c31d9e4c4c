/*
 * Keeps a mutex-guarded map from thread id to the number of Initialize calls that thread has not
 * yet matched with Uninitialize. The atomic flag makes any second construction fail, so the
 * function-local static in Instance stays the only object.
 */
#include "update/HalvernComLibrary.h"

#include <atomic>

#include "foundation/HalvernExceptions.h"

namespace {

std::atomic<bool> gInstanceExists{false};

}  // namespace

THalvernComLibrary& THalvernComLibrary::Instance() {
  static THalvernComLibrary instance;
  return instance;
}

THalvernComLibrary::THalvernComLibrary() {
  // exchange sets the flag and returns its old value in one step, so two racing constructions
  // cannot both succeed.
  if (gInstanceExists.exchange(true)) throw EHalvernSingletonError("THalvernComLibrary");
}

THalvernComLibrary::~THalvernComLibrary() {
  gInstanceExists = false;
}

void THalvernComLibrary::Initialize() {
  const std::lock_guard lock(FLock);
  ++FCounts[std::this_thread::get_id()];
}

void THalvernComLibrary::Initialize(uint32_t) {
  Initialize();
}

void THalvernComLibrary::Uninitialize() {
  const std::lock_guard lock(FLock);
  const auto found = FCounts.find(std::this_thread::get_id());
  // An Uninitialize without an earlier Initialize on this thread is ignored, so a count never goes
  // below 1 while stored.
  if (found == FCounts.end()) return;
  if (--found->second == 0) FCounts.erase(found);
}

int THalvernComLibrary::ThreadCount() const {
  const std::lock_guard lock(FLock);
  const auto found = FCounts.find(std::this_thread::get_id());
  return found == FCounts.end() ? 0 : found->second;
}
