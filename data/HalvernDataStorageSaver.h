// The background saver of a data storage: a thread at idle priority that,
// each time it is signalled, copies the storage into memory under its read
// lock and saves the copy to the storage's file without holding any lock,
// so that saving a large storage never blocks the writers for long.
#pragma once

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreads.h"

class THalvernDataStorage;

class THalvernDataStorageBackgroundSaverThread : public THalvernThread {
 public:
  explicit THalvernDataStorageBackgroundSaverThread(THalvernDataStorage& storage);
  ~THalvernDataStorageBackgroundSaverThread() override;

  THalvernEvent& Signal() { return FSignal; }
  THalvernDataStorage& Storage() { return FStorage; }
  // Rounds completed (saved or failed), for those who wait for a save.
  int64_t Rounds() const { return FRounds.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override { FSignal.SetEvent(); }

 private:
  // One save; every error is swallowed so that the next signal tries again.
  void SaveOnce();

  THalvernDataStorage& FStorage;
  THalvernEvent FSignal{false, false};
  std::atomic<int64_t> FRounds{0};
};
