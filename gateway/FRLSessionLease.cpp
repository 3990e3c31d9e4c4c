/*
 * Keeps one call's session and, when destroyed, gives it back to its pool, passes it to the
 * closer, or logs it off at once.
 */
#include "gateway/FRLSessionLease.h"

#include <utility>

#include "gateway/FRLSessionCloser.h"
#include "gateway/FRLSessionPool.h"

TFRLSessionLease::TFRLSessionLease(std::unique_ptr<TFRLRemoteSession> own,
                                   TFRLSessionCloser* closer)
    : FSession(std::move(own)), FCloser(closer) {}

TFRLSessionLease::TFRLSessionLease(TFRLSessionPool& pool,
                                   std::unique_ptr<TFRLRemoteSession> borrowed, uint64_t generation)
    : FSession(std::move(borrowed)), FPool(&pool), FGeneration(generation) {}

TFRLSessionLease::~TFRLSessionLease() {
  if (FPool != nullptr) {
    // The pool compares the generation and logs off a session of an earlier configuration instead
    // of keeping it.
    FPool->GiveBack(std::move(FSession), FGeneration);
  } else if (FCloser != nullptr) {
    FCloser->Free(std::move(FSession));
  } else {
    FSession->LogOff();
  }
}
