/*
 * Runs the background save loop. Execute waits for the signal, and in each round SaveOnce copies
 * the storage's snapshot stream into a new empty storage of the same class under the read lock,
 * then saves that copy to the storage's file with no lock held.
 */
#include "data/HalvernDataStorageSaver.h"

#include "data/HalvernDataStorage.h"

THalvernDataStorageBackgroundSaverThread::THalvernDataStorageBackgroundSaverThread(
    THalvernDataStorage& storage)
    : FStorage(storage) {
  SetPriority(tpIdle);
}

THalvernDataStorageBackgroundSaverThread::~THalvernDataStorageBackgroundSaverThread() {
  TerminateAndWait();
}

void THalvernDataStorageBackgroundSaverThread::Execute() {
  while (!Terminated()) {
    // The one-second wait lets the loop notice Terminated without a signal. TerminatedSet also
    // sets the signal, so stopping the thread does not wait out the timeout.
    if (FSignal.WaitFor(1000) != wrSignaled || Terminated()) continue;
    SaveOnce();
    ++FRounds;
  }
}

void THalvernDataStorageBackgroundSaverThread::SaveOnce() {
  try {
    std::unique_ptr<THalvernDataStorage> copy = FStorage.NewEmpty();
    THalvernDataMemorySnapshot copied(*copy);
    std::string file_name;
    FStorage.BeginRead();
    try {
      FStorage.WriteSnapshotStream(copied.Stream());
      file_name = FStorage.FileName();
      copy->SetCreateBackups(FStorage.CreateBackups());
      copy->SetFileFormat(FStorage.FileFormat());
    } catch (...) {
      FStorage.EndRead();
      throw;
    }
    // The read lock is released before Rollback and SaveToFile, so loading and writing the copy
    // hold no lock. The catch above releases the lock when copying throws.
    FStorage.EndRead();
    copied.Rollback();
    copy->SaveToFile(file_name);
  } catch (...) {
    // Swallowed: the next signal tries again.
  }
}
