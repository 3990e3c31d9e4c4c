// The foundation's locks and wait objects.
//
// THalvernCriticalSection is a re-entrant lock for one process, and
// THalvernStdMutex a plain one; both are known to clang's thread-safety
// analysis (HalvernThreadAnnotations.h), and so are their scoped holders
// THalvernLockGuard and THalvernUniqueLock.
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
#include "foundation/HalvernThreadAnnotations.h"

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

class HALVERN_CAPABILITY("mutex") THalvernCriticalSection {
 public:
  THalvernCriticalSection() = default;
  THalvernCriticalSection(const THalvernCriticalSection&) = delete;
  THalvernCriticalSection& operator=(const THalvernCriticalSection&) = delete;

  // The owning thread may enter again and must leave as often as it entered.
  void Enter() HALVERN_ACQUIRE() { FLock.lock(); }
  void Leave() HALVERN_RELEASE() { FLock.unlock(); }
  // Returns at once: true when the section is free or already held by this thread.
  bool TryEnter() HALVERN_TRY_ACQUIRE(true) { return FLock.try_lock(); }

  // The standard's lockable interface, for THalvernLockGuard and the standard's guards.
  void lock() HALVERN_ACQUIRE() { Enter(); }
  void unlock() HALVERN_RELEASE() { Leave(); }
  bool try_lock() HALVERN_TRY_ACQUIRE(true) { return TryEnter(); }

 private:
  std::recursive_mutex FLock;
};

// A std::mutex that the thread-safety analysis knows: not re-entrant, and
// usable with std::condition_variable through THalvernUniqueLock.
class HALVERN_CAPABILITY("mutex") THalvernStdMutex {
 public:
  THalvernStdMutex() = default;
  THalvernStdMutex(const THalvernStdMutex&) = delete;
  THalvernStdMutex& operator=(const THalvernStdMutex&) = delete;

  void lock() HALVERN_ACQUIRE() { FMutex.lock(); }
  void unlock() HALVERN_RELEASE() { FMutex.unlock(); }
  bool try_lock() HALVERN_TRY_ACQUIRE(true) { return FMutex.try_lock(); }

 private:
  friend class THalvernUniqueLock;
  std::mutex FMutex;
};

// Holds a lock (a THalvernCriticalSection or a THalvernStdMutex) for its own
// lifetime, like std::lock_guard, but visibly to the analysis.
template <class TLockable>
class HALVERN_SCOPED_CAPABILITY THalvernLockGuard {
 public:
  explicit THalvernLockGuard(TLockable& lock) HALVERN_ACQUIRE(lock) : FLock(lock) { FLock.lock(); }
  ~THalvernLockGuard() HALVERN_RELEASE() { FLock.unlock(); }
  THalvernLockGuard(const THalvernLockGuard&) = delete;
  THalvernLockGuard& operator=(const THalvernLockGuard&) = delete;

 private:
  TLockable& FLock;
};

// Holds a THalvernStdMutex like std::unique_lock: it may give the mutex up
// and take it again before it ends, and a std::condition_variable waits on
// Native(). A wait gives the mutex up meanwhile and returns holding it, so
// the analysis rightly treats it as held across the wait; a wait's predicate
// is a function of its own and says so with HALVERN_REQUIRES.
class HALVERN_SCOPED_CAPABILITY THalvernUniqueLock {
 public:
  explicit THalvernUniqueLock(THalvernStdMutex& mutex) HALVERN_ACQUIRE(mutex)
      : FLock(mutex.FMutex) {}
  ~THalvernUniqueLock() HALVERN_RELEASE() {}
  THalvernUniqueLock(const THalvernUniqueLock&) = delete;
  THalvernUniqueLock& operator=(const THalvernUniqueLock&) = delete;

  void Lock() HALVERN_ACQUIRE() { FLock.lock(); }
  void Unlock() HALVERN_RELEASE() { FLock.unlock(); }

  // For std::condition_variable's waits only.
  std::unique_lock<std::mutex>& Native() { return FLock; }

 private:
  std::unique_lock<std::mutex> FLock;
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

// Neither this mutex nor THalvernReadWriteMutex is a capability of the
// thread-safety analysis: whether a wait took the lock is a wait result
// (signaled or abandoned, but not timed out or aborted), which the analysis
// cannot read from a branch, and two objects of one name are one lock to the
// system but two to the analysis. Fields they guard are documented in words.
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
