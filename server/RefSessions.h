// The sessions of the reference server: one GUID per login, kept until the
// client logs off or stays idle longer than the time-out.
//
// Every use of a session (a call, a keep-alive) restarts its idle time. An
// expired session is removed the next time anyone asks for it, and all
// expired ones whenever a new session is opened, so the table never grows
// with clients that vanished. The clock is a parameter so that expiry can
// be tested without waiting. All operations are safe on many threads.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "foundation/HalvernGuid.h"
#include "server/RefUsers.h"

using TRefClock = std::function<std::chrono::steady_clock::time_point()>;

class TRefSessions {
 public:
  explicit TRefSessions(std::chrono::seconds idle_timeout, TRefClock clock = nullptr);

  // A new session for `user`; its GUID is never the null GUID.
  TGUID Open(const TRefUser& user);
  // The session's user when the session exists and has not expired; the
  // session's idle time starts again.
  std::optional<TRefUser> Use(const TGUID& session);
  // Ends the session; false when there was none (or it had expired).
  bool Close(const TGUID& session);
  // Sessions that have not expired.
  size_t Count();

 private:
  struct TSession {
    TRefUser User;
    std::chrono::steady_clock::time_point LastUse;
  };
  struct TGuidHash {
    size_t operator()(const TGUID& guid) const;
  };

  std::chrono::steady_clock::time_point Now() const;
  bool Expired(const TSession& session, std::chrono::steady_clock::time_point now) const;
  // The caller holds FLock.
  void RemoveExpired(std::chrono::steady_clock::time_point now);

  std::chrono::seconds FIdleTimeout;
  TRefClock FClock;
  std::mutex FLock;
  std::unordered_map<TGUID, TSession, TGuidHash> FSessions;
};
