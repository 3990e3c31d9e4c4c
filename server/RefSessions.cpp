/*
 * Each call reads the clock before it takes the lock, then works on the table and the idle list
 * together. Remove erases from both, which keeps each table entry's InIdleOrder pointing at its
 * own list node.
 */
#include "server/RefSessions.h"

#include <algorithm>

// A limit of 0 becomes 1, so when Open finds the table full there is a front entry to remove.
TRefSessions::TRefSessions(std::chrono::seconds idle_timeout, TRefClock clock, size_t max_sessions)
    : FIdleTimeout(idle_timeout),
      FClock(std::move(clock)),
      FMaxSessions(std::max<size_t>(max_sessions, 1)) {}

TRefSessions::TClockTime TRefSessions::Now() const {
  return FClock ? FClock() : std::chrono::steady_clock::now();
}

bool TRefSessions::Expired(const TSession& session, TClockTime now) const {
  // Strictly greater: with a 30-minute time-out, a session last used exactly 30 minutes ago is
  // still alive.
  return now - session.LastUse > FIdleTimeout;
}

void TRefSessions::Remove(TTable::iterator session) {
  FIdleOrder.erase(session->second.InIdleOrder);
  FSessions.erase(session);
}

void TRefSessions::RemoveExpired(TClockTime now) {
  while (!FIdleOrder.empty()) {
    const auto oldest = FSessions.find(FIdleOrder.front());
    // The list runs from the oldest use to the newest, so the first live session ends the sweep.
    if (!Expired(oldest->second, now)) return;
    Remove(oldest);
  }
}

TGUID TRefSessions::Open(const TRefUser& user) {
  const auto now = Now();
  THalvernLockGuard guard(FLock);
  RemoveExpired(now);
  // Full: the session idle the longest makes room.
  if (FSessions.size() >= FMaxSessions) Remove(FSessions.find(FIdleOrder.front()));
  TGUID id;
  do {
    id = TGUID::Create();
  } while (id.IsNull() || FSessions.contains(id));
  const auto in_order = FIdleOrder.insert(FIdleOrder.end(), id);
  FSessions.emplace(id, TSession{user, now, in_order});
  return id;
}

std::optional<TRefUser> TRefSessions::Use(const TGUID& session) {
  const auto now = Now();
  THalvernLockGuard guard(FLock);
  const auto found = FSessions.find(session);
  if (found == FSessions.end()) return std::nullopt;
  if (Expired(found->second, now)) {
    Remove(found);
    return std::nullopt;
  }
  found->second.LastUse = now;
  // splice moves the node to the back without invalidating the iterator stored in InIdleOrder.
  FIdleOrder.splice(FIdleOrder.end(), FIdleOrder, found->second.InIdleOrder);
  return found->second.User;
}

bool TRefSessions::Close(const TGUID& session) {
  const auto now = Now();
  THalvernLockGuard guard(FLock);
  const auto found = FSessions.find(session);
  if (found == FSessions.end()) return false;
  // An expired session is removed all the same, but it is reported as absent.
  const bool alive = !Expired(found->second, now);
  Remove(found);
  return alive;
}

size_t TRefSessions::Count() {
  const auto now = Now();
  THalvernLockGuard guard(FLock);
  RemoveExpired(now);
  return FSessions.size();
}
