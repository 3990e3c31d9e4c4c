// TFRLSessionLease: the remote session one call talks through, and what
// becomes of it when the call is over. A session of the call's own logs
// off, on the closer's thread when there is a closer, so that the logoff
// does not hold up the answer; a session borrowed from the pool goes back
// to it.
#pragma once

#include <cstdint>
#include <memory>

#include "gateway/FRLRemoteSession.h"

class TFRLSessionCloser;
class TFRLSessionPool;

class TFRLSessionLease {
 public:
  // The call's own session; `closer` may be nullptr (logged off at once).
  TFRLSessionLease(std::unique_ptr<TFRLRemoteSession> own, TFRLSessionCloser* closer);
  // A session borrowed from `pool` in its `generation`.
  TFRLSessionLease(TFRLSessionPool& pool, std::unique_ptr<TFRLRemoteSession> borrowed,
                   uint64_t generation);
  TFRLSessionLease(const TFRLSessionLease&) = delete;
  TFRLSessionLease& operator=(const TFRLSessionLease&) = delete;
  ~TFRLSessionLease();

  TFRLRemoteSession& Session() { return *FSession; }
  bool Pooled() const { return FPool != nullptr; }

 private:
  std::unique_ptr<TFRLRemoteSession> FSession;
  TFRLSessionCloser* FCloser = nullptr;
  TFRLSessionPool* FPool = nullptr;
  uint64_t FGeneration = 0;
};
