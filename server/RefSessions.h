// The sessions of the reference server: one GUID per login, kept until the
// client logs off or stays idle longer than the time-out.
//
// Session identifiers are bearer tokens: they come from TGUID::Create (the
// system's random source). Sessions sit in a hash map by GUID and, beside it,
// in a list ordered by their last use, so that the expired ones are found at
// its front without scanning the table: every operation costs the same
// however many sessions there are. Every use of a session (a call, a
// keep-alive) restarts its idle time and moves it to the back. The table
// holds at most `max_sessions`; a login beyond that ends the session idle the
// longest, so clients that log in and vanish cannot grow it without end.
// The clock is a parameter so that expiry can be tested without waiting. All
// operations are safe on many threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>

#include "foundation/HalvernGuid.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "server/RefUsers.h"

using TRefClock = std::function<std::chrono::steady_clock::time_point()>;

// The most sessions a server keeps unless told otherwise.
inline constexpr size_t kRefDefaultMaxSessions = 10000;

class TRefSessions {
 public:
  explicit TRefSessions(std::chrono::seconds idle_timeout, TRefClock clock = nullptr,
                        size_t max_sessions = kRefDefaultMaxSessions);

  // A new session for `user`; its GUID is never the null GUID.
  TGUID Open(const TRefUser& user) HALVERN_EXCLUDES(FLock);
  // The session's user when the session exists and has not expired; the
  // session's idle time starts again.
  std::optional<TRefUser> Use(const TGUID& session) HALVERN_EXCLUDES(FLock);
  // Ends the session; false when there was none (or it had expired).
  bool Close(const TGUID& session) HALVERN_EXCLUDES(FLock);
  // Sessions that have not expired.
  size_t Count() HALVERN_EXCLUDES(FLock);

 private:
  using TClockTime = std::chrono::steady_clock::time_point;
  // Oldest use first.
  using TIdleOrder = std::list<TGUID>;
  struct TSession {
    TRefUser User;
    TClockTime LastUse;
    TIdleOrder::iterator InIdleOrder;
  };
  using TTable = std::unordered_map<TGUID, TSession, TGUIDHash>;

  TClockTime Now() const;
  bool Expired(const TSession& session, TClockTime now) const;
  void RemoveExpired(TClockTime now) HALVERN_REQUIRES(FLock);
  void Remove(TTable::iterator session) HALVERN_REQUIRES(FLock);

  std::chrono::seconds FIdleTimeout;
  TRefClock FClock;
  size_t FMaxSessions;
  THalvernStdMutex FLock;
  TTable FSessions HALVERN_GUARDED_BY(FLock);
  TIdleOrder FIdleOrder HALVERN_GUARDED_BY(FLock);
};
