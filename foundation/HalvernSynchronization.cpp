/*
 * Provides events, semaphores, mutexes and a read-write mutex that live inside the process, with
 * wait results signalled, abandoned, aborted or time-out. Each public class holds a shared_ptr to
 * a THalvernSyncObject. Named objects are found through a map of weak pointers guarded by
 * NameLock, so opening a live name shares the same object. WaitAny either takes an object at once
 * or queues a TWaiter on each object it waits for, and GrantWaiters hands a freed object to the
 * earliest waiter that can take it. Mutexes a thread takes are recorded thread-locally, so they
 * become abandoned when the thread ends.
 */
#include "foundation/HalvernSynchronization.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/HalvernGuid.h"
#include "platform/SystemError.h"

// All events, semaphores and mutexes of the process change state under one
// lock. A waiter registers itself with every object it waits for; an object
// that becomes signalled hands itself to its waiters in arrival order, so a
// wait for two objects takes at most one of them, and a pulse reaches the
// threads that wait at that moment.

namespace {

// Turns a system error code into its code and text and throws them as TError, so that each public
// class raises its own exception type.
template <class TError>
[[noreturn]] void RaiseSyncError(uint32_t code) {
  const TSystemError error = SystemErrorFromCode(code);
  throw TError(error.Code, error.Text);
}

std::mutex& KernelLock() {
  // A function-local static, so every sync object in the process shares this one lock.
  static std::mutex lock;
  return lock;
}

enum TSyncKind { skEvent, skSemaphore, skMutex };

}  // namespace

// Subclasses decide through CanTake and Take whether and how a thread gets the object, while this
// base keeps the queue of waiting threads; enable_shared_from_this lets the owned-mutex list hold
// weak references.
class THalvernSyncObject : public std::enable_shared_from_this<THalvernSyncObject> {
 public:
  // One thread inside a wait; it lives on that thread's stack.
  struct TWaiter {
    // Captured when the waiter is built, so it is the waiting thread itself; the mutex's CanTake
    // depends on it.
    std::thread::id Thread = std::this_thread::get_id();
    std::condition_variable Wakeup;
    // Set by the granting object under KernelLock; a non-null value ends the wait loop and tells
    // which object was taken.
    THalvernSyncObject* GrantedBy = nullptr;
    bool Abandoned = false;
    // Every distinct object this waiter is queued on, so that a grant by one can withdraw it from
    // the others.
    std::vector<THalvernSyncObject*> Objects;
  };

  THalvernSyncObject(TSyncKind kind, std::string name) : FKind(kind), FName(std::move(name)) {}
  THalvernSyncObject(const THalvernSyncObject&) = delete;
  THalvernSyncObject& operator=(const THalvernSyncObject&) = delete;
  virtual ~THalvernSyncObject();

  TSyncKind Kind() const { return FKind; }

  // The following run under KernelLock.

  // Whether `thread` could take the object now.
  virtual bool CanTake(std::thread::id thread) const = 0;
  // Takes the object for `thread`; true when that was an abandoned mutex.
  virtual bool Take(std::thread::id thread) = 0;

  void AddWaiter(TWaiter* waiter) { FWaiters.push_back(waiter); }
  void RemoveWaiter(TWaiter* waiter) { std::erase(FWaiters, waiter); }

  // Hands the object to the waiters that can take it, first come first served.
  void GrantWaiters() {
    // Walks the whole queue rather than stopping at the first grant: a manual-reset event or a
    // semaphore with several units can serve several waiters, while an auto-reset event or a mutex
    // makes CanTake false after the first.
    for (auto it = FWaiters.begin(); it != FWaiters.end();) {
      TWaiter* waiter = *it;
      // A waiter that cannot take the object now keeps its place; e.g. a mutex owned by thread A
      // passes over every waiter except A.
      if (!CanTake(waiter->Thread)) {
        ++it;
        continue;
      }
      waiter->Abandoned = Take(waiter->Thread);
      waiter->GrantedBy = this;
      it = FWaiters.erase(it);
      // Withdraws the waiter from its other objects, so a wait on several objects is granted by
      // only one of them.
      for (THalvernSyncObject* other : waiter->Objects) {
        if (other != this) other->RemoveWaiter(waiter);
      }
      // The woken thread runs on only once it takes KernelLock again, after this whole grant pass
      // has finished.
      waiter->Wakeup.notify_one();
    }
  }

 private:
  const TSyncKind FKind;
  const std::string FName;
  std::deque<TWaiter*> FWaiters;
};

namespace {

class TEventObject : public THalvernSyncObject {
 public:
  TEventObject(std::string name, bool manual_reset, bool initial_state)
      : THalvernSyncObject(skEvent, std::move(name)),
        FManualReset(manual_reset),
        FSignaled(initial_state) {}

  bool CanTake(std::thread::id) const override { return FSignaled; }
  bool Take(std::thread::id) override {
    // An auto-reset event is consumed by the one thread that takes it; a manual-reset one stays
    // signalled for all.
    if (!FManualReset) FSignaled = false;
    return false;
  }

  void Set() {
    FSignaled = true;
    GrantWaiters();
  }
  void Reset() { FSignaled = false; }
  // Grants only the waiters queued now, then leaves the event unsignalled; a thread that starts
  // waiting afterwards misses the pulse, and for auto-reset at most one waiter is released.
  void Pulse() {
    Set();
    FSignaled = false;
  }

 private:
  const bool FManualReset;
  bool FSignaled;
};

class TSemaphoreObject : public THalvernSyncObject {
 public:
  TSemaphoreObject(std::string name, int32_t initial_count, int32_t max_count)
      : THalvernSyncObject(skSemaphore, std::move(name)),
        FCount(initial_count),
        FMaxCount(max_count) {}

  bool CanTake(std::thread::id) const override { return FCount > 0; }
  bool Take(std::thread::id) override {
    --FCount;
    return false;
  }

  int32_t Release(int32_t release_count) {
    if (release_count <= 0) RaiseSyncError<EHalvernSemaphoreError>(kErrorInvalidParameter);
    // A release that would lift the count above the maximum is rejected, e.g. a count of 2 with
    // maximum 3 accepts at most 1.
    if (release_count > FMaxCount - FCount) {
      RaiseSyncError<EHalvernSemaphoreError>(kErrorTooManyPosts);
    }
    const int32_t previous_count = FCount;
    FCount += release_count;
    GrantWaiters();
    // The count as it was before this release, before any waiter took units.
    return previous_count;
  }

 private:
  int32_t FCount;
  const int32_t FMaxCount;
};

class TMutexObject : public THalvernSyncObject {
 public:
  TMutexObject(std::string name, bool owned_by_creator)
      : THalvernSyncObject(skMutex, std::move(name)) {
    if (owned_by_creator) {
      FOwner = std::this_thread::get_id();
      FRecursion = 1;
    }
  }

  bool CanTake(std::thread::id thread) const override {
    // Free (the default thread id) or already owned by the same thread, which makes the mutex
    // recursive.
    return FOwner == std::thread::id() || FOwner == thread;
  }
  bool Take(std::thread::id thread) override {
    if (FOwner == thread) {
      ++FRecursion;
      return false;
    }
    FOwner = thread;
    FRecursion = 1;
    // Only the first thread to take an abandoned mutex is told so; the flag is cleared for later
    // owners.
    return std::exchange(FAbandoned, false);
  }

  // True when the calling thread gave up its last claim.
  bool Release() {
    // Each Release undoes one Take; the mutex is freed only when the recursion count reaches 0.
    if (FOwner != std::this_thread::get_id()) RaiseSyncError<EHalvernMutexError>(kErrorNotOwner);
    if (--FRecursion > 0) return false;
    FOwner = std::thread::id();
    GrantWaiters();
    return true;
  }

  // The owner thread ends while it holds the mutex.
  void Abandon(std::thread::id thread) {
    // A mutex the thread no longer owns is left alone.
    if (FOwner != thread) return;
    FOwner = std::thread::id();
    // All recursion levels are dropped at once.
    FRecursion = 0;
    FAbandoned = true;
    GrantWaiters();
  }

 private:
  std::thread::id FOwner;
  uint32_t FRecursion = 0;
  bool FAbandoned = false;
};

// --- names -------------------------------------------------------------------

std::mutex& NameLock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed, so that objects that outlive static destruction can still unregister.
std::unordered_map<std::string, std::weak_ptr<THalvernSyncObject>>& Names() {
  static auto* names = new std::unordered_map<std::string, std::weak_ptr<THalvernSyncObject>>();
  return *names;
}

// Opens the live object of that name, or creates one with `create`. A name
// held by another kind of object gives no object.
std::shared_ptr<THalvernSyncObject> OpenOrCreate(
    const std::string& name, TSyncKind kind,
    const std::function<std::shared_ptr<THalvernSyncObject>()>& create) {
  // An unnamed object is always new and is never entered in the map.
  if (name.empty()) return create();
  // Declared before the lock so that a last reference dropped here is
  // dropped after unlocking (the destructor takes the lock).
  std::shared_ptr<THalvernSyncObject> existing;
  std::lock_guard<std::mutex> guard(NameLock());
  auto it = Names().find(name);
  // A name whose object has died leaves an expired entry; lock() then gives null and a new object
  // replaces it.
  if (it != Names().end()) existing = it->second.lock();
  // For the same kind the live object is shared and the new creation arguments are ignored; for
  // another kind the caller gets no handle.
  if (existing) return existing->Kind() == kind ? existing : nullptr;
  std::shared_ptr<THalvernSyncObject> created = create();
  Names()[name] = created;
  return created;
}

// --- mutexes owned by a thread ---------------------------------------------

// The mutexes the current thread owns; when the thread ends, each one still
// owned becomes abandoned.
class TOwnedMutexes {
 public:
  TOwnedMutexes() = default;
  TOwnedMutexes(const TOwnedMutexes&) = delete;
  TOwnedMutexes& operator=(const TOwnedMutexes&) = delete;

  ~TOwnedMutexes() {
    std::vector<std::shared_ptr<THalvernSyncObject>> alive;  // dropped after unlocking
    // Locals are destroyed in reverse order: the guard unlocks first, then alive drops the last
    // references, so an object's destructor never runs under KernelLock.
    std::lock_guard<std::mutex> guard(KernelLock());
    for (const TEntry& entry : FEntries) {
      if (auto mutex = entry.Weak.lock()) {
        static_cast<TMutexObject&>(*mutex).Abandon(std::this_thread::get_id());
        alive.push_back(std::move(mutex));
      }
    }
  }

  void Add(THalvernSyncObject& mutex) {
    // A recursive take records the mutex only once; Remove happens only when the last claim is
    // given up.
    if (std::ranges::none_of(FEntries, [&](const TEntry& e) { return e.Raw == &mutex; })) {
      // Weak so that the list does not keep a mutex alive; Raw is compared for identity even after
      // the object has gone.
      FEntries.push_back({&mutex, mutex.weak_from_this()});
    }
  }
  void Remove(THalvernSyncObject& mutex) {
    std::erase_if(FEntries, [&](const TEntry& e) { return e.Raw == &mutex; });
  }

 private:
  struct TEntry {
    THalvernSyncObject* Raw;  // identity only
    std::weak_ptr<THalvernSyncObject> Weak;
  };
  std::vector<TEntry> FEntries;
};

TOwnedMutexes& OwnedMutexes() {
  // Destroyed when each thread ends, which abandons every mutex the thread still holds.
  thread_local TOwnedMutexes owned;
  return owned;
}

// --- waiting -----------------------------------------------------------------

struct TWaitOutcome {
  int Index;  // of the object taken; -1 on time-out
  bool Abandoned;
};

TWaitOutcome WaitAny(std::span<THalvernSyncObject* const> objects, uint32_t timeout_ms) {
  // Fixed before locking, so the time spent waiting for KernelLock counts toward the timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(KernelLock());
  for (size_t i = 0; i < objects.size(); ++i) {
    // The first object in the given order that can be taken now wins, so an earlier object has
    // priority when several are ready.
    if (objects[i]->CanTake(self)) return {static_cast<int>(i), objects[i]->Take(self)};
  }
  // A zero timeout only polls.
  if (timeout_ms == 0) return {-1, false};

  THalvernSyncObject::TWaiter waiter;
  for (THalvernSyncObject* object : objects) {
    // The same object given twice is queued only once.
    if (std::ranges::find(waiter.Objects, object) != waiter.Objects.end()) continue;
    waiter.Objects.push_back(object);
    object->AddWaiter(&waiter);
  }
  // Loops over spurious wakeups; only a grant sets GrantedBy.
  while (waiter.GrantedBy == nullptr) {
    if (timeout_ms == kHalvernInfinite) {
      waiter.Wakeup.wait(lock);
    } else if (waiter.Wakeup.wait_until(lock, deadline) == std::cv_status::timeout) {
      break;
    }
  }
  // On time-out the waiter leaves every queue before its stack frame ends; a grant that came just
  // as the wait timed out is kept, because GrantedBy is read under the lock.
  if (waiter.GrantedBy == nullptr) {
    for (THalvernSyncObject* object : waiter.Objects) object->RemoveWaiter(&waiter);
    return {-1, false};
  }
  // Maps the granting object back to its first position in the caller's list.
  const auto granted = std::ranges::find(objects, waiter.GrantedBy);
  return {static_cast<int>(granted - objects.begin()), waiter.Abandoned};
}

// Waits for `object` and, when given, `abort_signal`; raises TError when an object is missing.
template <class TError>
THalvernWaitResult Wait(THalvernSyncObject* object, uint32_t timeout_ms,
                        THalvernSyncObject* abort_signal, bool with_abort) {
  // A missing abort object is an error only when one was asked for.
  if (object == nullptr || (with_abort && abort_signal == nullptr)) {
    RaiseSyncError<TError>(kErrorInvalidHandle);
  }
  // abort_signal may be null here; the span then covers only the first slot.
  const std::array<THalvernSyncObject*, 2> objects{object, abort_signal};
  const TWaitOutcome outcome = WaitAny(std::span(objects.data(), with_abort ? 2 : 1), timeout_ms);
  if (outcome.Index < 0) return wrTimeout;
  // Index 1 is the abort event, so the main object was not taken.
  if (outcome.Index == 1) return wrAborted;
  // A taken mutex is recorded for the thread, even when it was abandoned, so the thread's end
  // abandons it again if it is still held.
  if (object->Kind() == skMutex) OwnedMutexes().Add(*object);
  return outcome.Abandoned ? wrAbandoned : wrSignaled;
}

}  // namespace

THalvernSyncObject::~THalvernSyncObject() {
  // Unnamed objects were never entered in the map.
  if (FName.empty()) return;
  std::lock_guard<std::mutex> guard(NameLock());
  auto it = Names().find(FName);
  // A new object may already have taken the name over.
  if (it != Names().end() && it->second.expired()) Names().erase(it);
}

// --- THalvernEvent -------------------------------------------------------------

THalvernEvent::THalvernEvent(bool manual_reset, bool initial_state, const std::string& name)
    : FHandle(OpenOrCreate(name, skEvent, [&] {
        return std::make_shared<TEventObject>(name, manual_reset, initial_state);
      })) {}

THalvernEvent::~THalvernEvent() = default;

void THalvernEvent::SetEvent() {
  // An event whose name belongs to another kind of object has no handle, and the call does
  // nothing.
  if (!FHandle) return;
  std::lock_guard<std::mutex> guard(KernelLock());
  static_cast<TEventObject&>(*FHandle).Set();
}

void THalvernEvent::ResetEvent() {
  if (!FHandle) return;
  std::lock_guard<std::mutex> guard(KernelLock());
  static_cast<TEventObject&>(*FHandle).Reset();
}

void THalvernEvent::PulseEvent() {
  if (!FHandle) return;
  std::lock_guard<std::mutex> guard(KernelLock());
  static_cast<TEventObject&>(*FHandle).Pulse();
}

THalvernWaitResult THalvernEvent::WaitFor(uint32_t timeout_ms) {
  // Without a handle, waiting raises EHalvernEventError, unlike SetEvent, which returns quietly.
  return Wait<EHalvernEventError>(FHandle.get(), timeout_ms, nullptr, false);
}

THalvernWaitResult THalvernEvent::WaitFor(uint32_t timeout_ms, THalvernEvent& abort_signal) {
  return Wait<EHalvernEventError>(FHandle.get(), timeout_ms, abort_signal.Handle(), true);
}

// --- THalvernSemaphore ---------------------------------------------------------

THalvernSemaphore::THalvernSemaphore(int32_t initial_count, int32_t max_count,
                                     const std::string& name)
    : FMaxCount(max_count) {
  // Invalid counts leave FHandle empty; Aquire and Release then raise EHalvernSemaphoreError.
  if (max_count <= 0 || initial_count < 0 || initial_count > max_count) return;
  FHandle = OpenOrCreate(name, skSemaphore, [&] {
    return std::make_shared<TSemaphoreObject>(name, initial_count, max_count);
  });
}

THalvernSemaphore::~THalvernSemaphore() = default;

THalvernWaitResult THalvernSemaphore::Aquire(uint32_t timeout_ms) {
  return Wait<EHalvernSemaphoreError>(FHandle.get(), timeout_ms, nullptr, false);
}

THalvernWaitResult THalvernSemaphore::Aquire(uint32_t timeout_ms, THalvernEvent& abort_signal) {
  return Wait<EHalvernSemaphoreError>(FHandle.get(), timeout_ms, abort_signal.Handle(), true);
}

int32_t THalvernSemaphore::Release(int32_t release_count) {
  if (!FHandle) RaiseSyncError<EHalvernSemaphoreError>(kErrorInvalidHandle);
  std::lock_guard<std::mutex> guard(KernelLock());
  return static_cast<TSemaphoreObject&>(*FHandle).Release(release_count);
}

// --- THalvernMutex -------------------------------------------------------------

THalvernMutex::THalvernMutex(const std::string& name) : THalvernMutex(false, name) {}

THalvernMutex::THalvernMutex(bool initial_owner, const std::string& name) {
  bool created = false;
  // created tells whether this constructor made the object; opening an existing mutex never grants
  // initial ownership.
  FHandle = OpenOrCreate(name, skMutex, [&] {
    created = true;
    return std::make_shared<TMutexObject>(name, initial_owner);
  });
  // Recorded for this thread so that it becomes abandoned if the thread ends while holding it.
  if (created && initial_owner) OwnedMutexes().Add(*FHandle);
}

THalvernMutex::~THalvernMutex() = default;

THalvernWaitResult THalvernMutex::Aquire(uint32_t timeout_ms) {
  return Wait<EHalvernMutexError>(FHandle.get(), timeout_ms, nullptr, false);
}

void THalvernMutex::Release() {
  if (!FHandle) RaiseSyncError<EHalvernMutexError>(kErrorInvalidHandle);
  bool released = false;
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    released = static_cast<TMutexObject&>(*FHandle).Release();
  }
  // Updated outside KernelLock, because the list belongs to the calling thread alone.
  if (released) OwnedMutexes().Remove(*FHandle);
}

// --- THalvernReadWriteMutex ----------------------------------------------------

THalvernReadWriteMutex::THalvernReadWriteMutex(int32_t max_reader_count)
    : THalvernReadWriteMutex(max_reader_count, TGUID::Create().ToString(),
                             TGUID::Create().ToString()) {}

// The semaphore starts full with one unit per reader; the one-argument constructor gives both
// parts fresh GUID names, so they are shared with no other instance.
THalvernReadWriteMutex::THalvernReadWriteMutex(int32_t max_reader_count,
                                               const std::string& mutex_name,
                                               const std::string& semaphore_name)
    : FMutex(std::make_unique<THalvernMutex>(false, mutex_name)),
      FSemaphore(std::make_unique<THalvernSemaphore>(max_reader_count, max_reader_count,
                                                     semaphore_name)) {}

THalvernWaitResult THalvernReadWriteMutex::BeginRead(uint32_t timeout_ms) {
  // A reader takes one unit, so at most MaxReaderCount readers run at once.
  return FSemaphore->Aquire(timeout_ms);
}

void THalvernReadWriteMutex::EndRead() {
  FSemaphore->Release(1);
}

THalvernWaitResult THalvernReadWriteMutex::BeginWrite(uint32_t timeout_ms) {
  // The mutex lets only one writer collect units at a time, so two writers never each hold part of
  // them.
  const THalvernWaitResult result = FMutex->Aquire(timeout_ms);
  if (result == wrSignaled) {
    // Takes every unit, waiting without a time limit for running readers to end; the timeout
    // covers only the mutex.
    for (int32_t unit = 0; unit < MaxReaderCount(); ++unit) FSemaphore->Aquire(kHalvernInfinite);
  }
  // The mutex is released in every case in which this thread took it; after
  // a time-out it does not hold it.
  if (result == wrSignaled || result == wrAbandoned) FMutex->Release();
  return result;
}

void THalvernReadWriteMutex::EndWrite() {
  // Returns all units at once; while any unit is free this exceeds the maximum and raises
  // EHalvernSemaphoreError.
  FSemaphore->Release(MaxReaderCount());
}
