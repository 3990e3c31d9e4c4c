// Annotations that let clang's -Wthread-safety check the locking at compile
// time: which lock guards a field, which functions take or give up a lock,
// and which expect it held. Other compilers see nothing.
//
//   class THalvernCounter {
//    public:
//     void Add() {
//       THalvernLockGuard guard(FLock);
//       AddLocked();
//     }
//
//    private:
//     void AddLocked() HALVERN_REQUIRES(FLock) { ++FCount; }
//
//     THalvernStdMutex FLock;
//     int FCount HALVERN_GUARDED_BY(FLock) = 0;
//   };
//
// The analysis knows nothing of re-entrant locks: a function that takes a
// lock its caller already holds is fine, but one function body must not take
// the same lock twice.
#pragma once

#if defined(__has_attribute)
#if __has_attribute(capability)
#define HALVERN_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef HALVERN_THREAD_ANNOTATION
#define HALVERN_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks; `x` names the kind in messages ("mutex").
#define HALVERN_CAPABILITY(x) HALVERN_THREAD_ANNOTATION(capability(x))

// A class that holds a lock from its construction to its destruction.
#define HALVERN_SCOPED_CAPABILITY HALVERN_THREAD_ANNOTATION(scoped_lockable)

// The field is read and written only while the lock `x` is held.
#define HALVERN_GUARDED_BY(x) HALVERN_THREAD_ANNOTATION(guarded_by(x))

// What the pointer points to is read and written only while `x` is held.
#define HALVERN_PT_GUARDED_BY(x) HALVERN_THREAD_ANNOTATION(pt_guarded_by(x))

// The function takes the locks (none named: the object itself) and returns holding them.
#define HALVERN_ACQUIRE(...) HALVERN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))

// The function gives up the locks, which the caller held.
#define HALVERN_RELEASE(...) HALVERN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

// The function returns holding the locks when its result equals the first
// argument (true or false), and without them otherwise.
#define HALVERN_TRY_ACQUIRE(...) HALVERN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The caller holds the locks for the whole call.
#define HALVERN_REQUIRES(...) HALVERN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))

// The caller must not hold the locks: the function takes them itself.
#define HALVERN_EXCLUDES(...) HALVERN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// Turns the analysis off for one function. Only for code the analysis cannot
// follow, with a comment saying why.
#define HALVERN_NO_THREAD_SAFETY_ANALYSIS HALVERN_THREAD_ANNOTATION(no_thread_safety_analysis)
