#include "server/RefSessions.h"

#include <string_view>

TRefSessions::TRefSessions(std::chrono::seconds idle_timeout, TRefClock clock)
    : FIdleTimeout(idle_timeout), FClock(std::move(clock)) {}

size_t TRefSessions::TGuidHash::operator()(const TGUID& guid) const {
  const auto bytes = guid.ToBytes();
  return std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::chrono::steady_clock::time_point TRefSessions::Now() const {
  return FClock ? FClock() : std::chrono::steady_clock::now();
}

bool TRefSessions::Expired(const TSession& session,
                           std::chrono::steady_clock::time_point now) const {
  return now - session.LastUse > FIdleTimeout;
}

void TRefSessions::RemoveExpired(std::chrono::steady_clock::time_point now) {
  std::erase_if(FSessions, [&](const auto& entry) { return Expired(entry.second, now); });
}

TGUID TRefSessions::Open(const TRefUser& user) {
  const auto now = Now();
  std::lock_guard guard(FLock);
  RemoveExpired(now);
  TGUID id;
  do {
    id = TGUID::Create();
  } while (id.IsNull() || FSessions.contains(id));
  FSessions.emplace(id, TSession{user, now});
  return id;
}

std::optional<TRefUser> TRefSessions::Use(const TGUID& session) {
  const auto now = Now();
  std::lock_guard guard(FLock);
  const auto found = FSessions.find(session);
  if (found == FSessions.end()) return std::nullopt;
  if (Expired(found->second, now)) {
    FSessions.erase(found);
    return std::nullopt;
  }
  found->second.LastUse = now;
  return found->second.User;
}

bool TRefSessions::Close(const TGUID& session) {
  const auto now = Now();
  std::lock_guard guard(FLock);
  const auto found = FSessions.find(session);
  if (found == FSessions.end()) return false;
  const bool alive = !Expired(found->second, now);
  FSessions.erase(found);
  return alive;
}

size_t TRefSessions::Count() {
  const auto now = Now();
  std::lock_guard guard(FLock);
  RemoveExpired(now);
  return FSessions.size();
}
