// The foundation's locks and wait objects.
//
// THalvernCriticalSection is a re-entrant lock for one process.
// THalvernEvent, THalvernSemaphore and THalvernMutex behave like the
// operating-system objects of the platform the system was designed for: a
// thread waits for one object (or for it and an abort event) with a time-out
// in milliseconds and learns the outcome as a THalvernWaitResult; a mutex
// whose owner thread ends while holding it is handed to the next waiter as
// abandoned. Objects created with a name are shared by every object of the
// process created with the same name while one of them exists; a name that
// another kind of object holds makes the creation fail, and the first wait on
// such an object raises the class's error. THalvernReadWriteMutex builds a
// readers/writer lock from a mutex and a semaphore.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/HalvernExceptions.h"

// A time-out that never ends.
inline constexpr uint32_t kHalvernInfinite = 0xFFFFFFFF;

enum THalvernWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrAborted };

// A wait or release that failed; the code is the system's error for it.
class EHalvernEventError : public EHalvernWin32Error {
  using EHalvernWin32Error::EHalvernWin32Error;
};
class EHalvernSemaphoreError : public EHalvernWin32Error {
  using EHalvernWin32Error::EHalvernWin32Error;
};
class EHalvernMutexError : public EHalvernWin32Error {
  using EHalvernWin32Error::EHalvernWin32Error;
};

// The shared state of an event, semaphore or mutex. Opaque outside the
// implementation; nullptr as a handle means the creation failed.
class THalvernSyncObject;
using THalvernHandle = THalvernSyncObject*;

class THalvernCriticalSection {
 public:
  THalvernCriticalSection() = default;
  THalvernCriticalSection(const THalvernCriticalSection&) = delete;
  THalvernCriticalSection& operator=(const THalvernCriticalSection&) = delete;

  // The owning thread may enter again and must leave as often as it entered.
  void Enter() { FLock.lock(); }
  void Leave() { FLock.unlock(); }
  // Returns at once: true when the section is free or already held by this thread.
  bool TryEnter() { return FLock.try_lock(); }

  // The standard's lockable interface, for std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FLock;
};

class THalvernEvent {
 public:
  // An auto-reset event releases one waiter per SetEvent and resets itself;
  // a manual-reset event stays set until ResetEvent. An empty name creates
  // an unnamed event. Opening an existing named event keeps its own mode and state.
  THalvernEvent(bool manual_reset, bool initial_state, const std::string& name = "");
  THalvernEvent(const THalvernEvent&) = delete;
  THalvernEvent& operator=(const THalvernEvent&) = delete;
  ~THalvernEvent();

  THalvernHandle Handle() const { return FHandle.get(); }

  void SetEvent();
  void ResetEvent();
  // Releases the threads waiting now (one for an auto-reset event) and leaves the event unset.
  void PulseEvent();

  THalvernWaitResult WaitFor(uint32_t timeout_ms);
  // Waits for this event or `abort_signal`, whichever is set first; when both
  // are set this one wins.
  THalvernWaitResult WaitFor(uint32_t timeout_ms, THalvernEvent& abort_signal);

 private:
  std::shared_ptr<THalvernSyncObject> FHandle;
};

class THalvernSemaphore {
 public:
  // Creation fails (see the header comment) unless 0 <= initial_count <= max_count and 0 <
  // max_count.
  THalvernSemaphore(int32_t initial_count, int32_t max_count, const std::string& name = "");
  THalvernSemaphore(const THalvernSemaphore&) = delete;
  THalvernSemaphore& operator=(const THalvernSemaphore&) = delete;
  ~THalvernSemaphore();

  THalvernHandle Handle() const { return FHandle.get(); }
  int32_t MaxCount() const { return FMaxCount; }

  // Takes one unit.
  THalvernWaitResult Aquire(uint32_t timeout_ms);
  THalvernWaitResult Aquire(uint32_t timeout_ms, THalvernEvent& abort_signal);
  // Gives back `release_count` units and returns the count before the release.
  // Raises EHalvernSemaphoreError when the count would pass the maximum
  // (nothing is released then) or `release_count` is not positive.
  int32_t Release(int32_t release_count = 1);

 private:
  std::shared_ptr<THalvernSyncObject> FHandle;
  int32_t FMaxCount;
};

class THalvernMutex {
 public:
  explicit THalvernMutex(const std::string& name = "");
  // With `initial_owner` the creating thread owns a new mutex; opening an
  // existing named mutex never takes it.
  THalvernMutex(bool initial_owner, const std::string& name);
  THalvernMutex(const THalvernMutex&) = delete;
  THalvernMutex& operator=(const THalvernMutex&) = delete;
  ~THalvernMutex();

  THalvernHandle Handle() const { return FHandle.get(); }

  // The owner may take the mutex again and releases it as often. wrAbandoned
  // means the calling thread now owns a mutex whose former owner ended
  // without releasing it; what that owner protected may be inconsistent.
  THalvernWaitResult Aquire(uint32_t timeout_ms);
  // Raises EHalvernMutexError when the calling thread does not own the mutex.
  void Release();

 private:
  std::shared_ptr<THalvernSyncObject> FHandle;
};

// Up to MaxReaderCount readers at once, or one writer. A writer takes every
// unit of the semaphore, so it waits until all readers have left and keeps
// new readers out meanwhile; the mutex only orders competing writers.
class THalvernReadWriteMutex {
 public:
  // Names its mutex and semaphore with fresh GUIDs, so no other object shares them.
  explicit THalvernReadWriteMutex(int32_t max_reader_count);
  THalvernReadWriteMutex(int32_t max_reader_count, const std::string& mutex_name,
                         const std::string& semaphore_name);

  int32_t MaxReaderCount() const { return FSemaphore->MaxCount(); }

  THalvernWaitResult BeginRead(uint32_t timeout_ms);
  void EndRead();
  // The time-out applies to the wait for competing writers only; once it is
  // this writer's turn, it waits for the readers without limit. Returns the
  // wait result of the writers' mutex: the write lock is held only after wrSignaled.
  THalvernWaitResult BeginWrite(uint32_t timeout_ms);
  void EndWrite();

 private:
  std::unique_ptr<THalvernMutex> FMutex;
  std::unique_ptr<THalvernSemaphore> FSemaphore;
};
