// THalvernDataStorage: the root of a tree of data objects. It owns the
// objects (through its lists), keeps the registry from GUID to object, holds
// the change log, and loads and saves the whole tree as an XML or binary
// file, as a zlib-compressed stream for the wire, or as a snapshot.
//
// Files are replaced atomically (a temporary file in the same folder, synced
// and renamed), so that a full disk or a crash never loses the previous
// state; a load that fails leaves the storage as it was.
//
// The storage does not lock itself: callers bracket access with
// BeginRead/EndRead and BeginWrite/EndWrite. The background saver takes the
// read lock only while it copies the storage into memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/HalvernDataChangeLog.h"
#include "data/HalvernDataObject.h"
#include "data/HalvernDataRegistries.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernSynchronization.h"

class TStream;
class THalvernDataObjectReader;
class THalvernDataStorageBackgroundSaverThread;

enum THalvernDataFileFormat { ffXML, ffBinary };
enum THalvernDataStorageStateFlag { dssPlayback = 1, dssClearing = 2 };

// A compressed storage stream may inflate to at most this many bytes by
// default; more is taken for a stream built to exhaust memory.
inline constexpr int64_t kHalvernMaxInflatedStorageSize = int64_t{1} << 30;

class THalvernDataMemorySnapshot;
class THalvernDataSnapshot;

class THalvernDataStorage : public THalvernDataAbstractObject {
  HALVERN_CLASS(THalvernDataStorage)
 public:
  explicit THalvernDataStorage(int32_t readers_count = 10);
  ~THalvernDataStorage() override;

  // A new, empty storage of the same class (the background saver and the
  // checked file load use it). Every storage class overrides it.
  virtual std::unique_ptr<THalvernDataStorage> NewEmpty() const;

  THalvernDataChangeLog& ChangeLog() { return FChangeLog; }
  THalvernDataObjectRegistry& ObjectRegistry() { return FObjectRegistry; }
  int32_t ChangeTrackingLockCount() const { return FChangeTrackingLockCount; }
  bool CreateBackups() const { return FCreateBackups; }
  void SetCreateBackups(bool value) { FCreateBackups = value; }
  THalvernDataFileFormat FileFormat() const { return FFileFormat; }
  void SetFileFormat(THalvernDataFileFormat value) { FFileFormat = value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  int64_t FileVersion() const { return FFileVersion; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  int State() const { return FState; }
  bool InState(THalvernDataStorageStateFlag flag) const { return (FState & flag) != 0; }

  // --- hooks -----------------------------------------------------------------
  virtual void AfterNewFile() {}
  virtual void AfterLoad() {}
  virtual void AfterSave() {}
  virtual void BeforeNewFile() {}
  virtual void BeforeLoad() {}
  virtual void BeforeSave() {}
  virtual std::string GetDefaultFileName() const { return ""; }
  virtual std::string GetFallbackFileName() const { return ""; }

  // --- content -----------------------------------------------------------------
  void Clear();
  void NewFile();
  void LockChangeTracking() { ++FChangeTrackingLockCount; }
  void UnlockChangeTracking() {
    if (FChangeTrackingLockCount > 0) --FChangeTrackingLockCount;
  }

  // Keeps an object that belongs to this storage but to no owning list yet
  // (made by a reader or a playback); the storage frees it unless an owning
  // list takes it over.
  THalvernDataObject* KeepLoose(TDataObjectPtr<THalvernDataObject> object);
  // An owning list takes the object over: the storage forgets it.
  bool ReleaseLoose(THalvernDataObject* object);
  size_t LooseCount() const { return FLoose.size(); }

  // --- files -------------------------------------------------------------------
  virtual void LoadFromFile(const std::string& file_name);
  void LoadFromFile(const std::string& file_name, std::chrono::milliseconds time_out);
  void LoadFromFile() { LoadFromFile(FFileName); }
  virtual void SaveToFile(const std::string& file_name);
  void SaveToFile() { SaveToFile(FFileName); }
  void LoadFromBinFile(const std::string& file_name);
  void SaveToBinFile(const std::string& file_name);
  // --- a file held open ----------------------------------------------------------
  bool FileIsOpen() const { return FFileStream != nullptr; }
  bool FileIsReadOnly() const;
  // Loads the file and keeps it open: read-only sharing fully, or read-write
  // denying others write access (read-only when that fails). Nothing for an
  // empty name or a missing file; a failed read closes the file again.
  void OpenFile(const std::string& file_name, bool read_only);
  void OpenFile(bool read_only) { OpenFile(FFileName, read_only); }
  // Read-write, shared with no one; a read error closes the file and is not
  // reported.
  void OpenFileExclusive(const std::string& file_name);
  void CloseFile() { FFileStream.reset(); }
  // Writes the storage into the held file (nothing when none is held).
  void StoreFile();
  // Writes the storage to a new file and keeps it open (deny-write).
  void StoreFile(const std::string& file_name, bool take_file_name);

  // The backup name for today: FileName without extension + ".yyyy-mm-dd.backup".
  std::string BackupFileName() const;

  // --- streams -----------------------------------------------------------------
  void LoadFromBinStream(TStream& stream);
  void SaveToBinStream(TStream& stream);
  void LoadFromXMLStream(TStream& stream);
  void SaveToXMLStream(TStream& stream);
  // The binary stream inside one zlib stream; a stream that inflates beyond
  // `max_inflated` bytes fails with EHalvernPersistentError.
  void LoadFromZIPStream(TStream& stream, int64_t max_inflated = kHalvernMaxInflatedStorageSize);
  void SaveToZIPStream(TStream& stream);

  // --- snapshots -----------------------------------------------------------------
  void SaveToMemorySnapshot(THalvernDataMemorySnapshot& snapshot);
  // The snapshot form (binary storage, then change log) without touching
  // Modified: what the background saver takes under the read lock.
  void WriteSnapshotStream(TStream& stream);
  void LoadFromMemorySnapshot(THalvernDataMemorySnapshot& snapshot);
  void SaveToSnapshot(THalvernDataSnapshot& snapshot);
  void LoadFromSnapshot(THalvernDataSnapshot& snapshot);

  // --- locks ---------------------------------------------------------------------
  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();

  // --- background saver ---------------------------------------------------------
  bool BackgroundSaver() const { return FBackgroundSaver != nullptr; }
  void SetBackgroundSaver(bool value);
  void StartBackgroundSaver();
  void StopBackgroundSaver();
  void SignalBackgroundSaver();
  // Rounds the running saver has completed (0 without one).
  int64_t BackgroundSaveRounds() const;

  // Changed, Modified and FileVersion, unless change tracking is locked.
  void MarkChanged() override;
  // Also forgets the loose objects and sets FileVersion to 0.
  void ClearProperties() override;
  void InitProperties() override;
  // The base tags, then "FileVersion".
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 protected:
  // Descendant destructors call it first, while their part of the object
  // is still whole: stops the saver, frees every object, deactivates the log.
  void Destroy();

 private:
  friend class THalvernDataChangeLog;

  // Loads the bytes of a storage file, trying them on an empty copy first.
  void LoadBytes(const std::string& bytes, THalvernDataFileFormat format);
  void LoadCheckedBytes(const std::string& bytes, THalvernDataFileFormat format);
  void LoadFileContent(const std::string& read_name, const std::string& file_name,
                       std::optional<std::chrono::milliseconds> time_out);
  // Clears the storage and reads it with change tracking and the log locked.
  void ReadLocked(THalvernDataObjectReader& reader);
  void SerialiseTo(TStream& stream, THalvernDataFileFormat format);
  // Writes `content` over the held file and holds the new file.
  void ReplaceHeldFile(THalvernMemoryStream& content);
  void ReadSnapshotStream(TStream& stream);
  // Loads the opened file in FileFormat; on success the file stays held.
  void HoldAndLoad(const std::string& file_name, std::unique_ptr<THalvernFileStream> stream);
  void FreeLoose();
  void AddState(THalvernDataStorageStateFlag flag) { FState |= flag; }
  void RemoveState(THalvernDataStorageStateFlag flag) { FState &= ~flag; }

  THalvernDataChangeLog FChangeLog;
  THalvernDataObjectRegistry FObjectRegistry;
  std::unordered_set<THalvernDataObject*> FLoose;
  int32_t FChangeTrackingLockCount = 0;
  bool FCreateBackups = false;
  THalvernDataFileFormat FFileFormat = ffXML;
  std::string FFileName;
  int64_t FFileVersion = 0;
  bool FModified = false;
  int FState = 0;
  THalvernReadWriteMutex FReadWriteMutex;
  std::unique_ptr<THalvernDataStorageBackgroundSaverThread> FBackgroundSaver;
  std::unique_ptr<THalvernFileStream> FFileStream;
  bool FDestroyed = false;
};

// The storage as it was: its binary stream followed by its change log.
class THalvernDataMemorySnapshot {
 public:
  explicit THalvernDataMemorySnapshot(THalvernDataStorage& storage) : FStorage(storage) {}

  THalvernDataStorage& Storage() { return FStorage; }
  THalvernMemoryStream& Stream() { return FStream; }
  void Request() { FStorage.SaveToMemorySnapshot(*this); }
  void Rollback() { FStorage.LoadFromMemorySnapshot(*this); }

 private:
  THalvernDataStorage& FStorage;
  THalvernMemoryStream FStream;
};

// A snapshot kept in a file beside the storage file:
// FileName + "." + {GUID} + ".snapshot".
class THalvernDataSnapshot {
 public:
  explicit THalvernDataSnapshot(THalvernDataStorage& storage) : FStorage(storage) {}

  const TGUID& ID() const { return FID; }
  std::string Description;
  THalvernDataStorage& Storage() { return FStorage; }
  // Empty when the storage has no file name.
  std::string FileName() const;
  void SaveToFile() { FStorage.SaveToSnapshot(*this); }
  void LoadFromFile() { FStorage.LoadFromSnapshot(*this); }
  void DeleteFile();

 private:
  TGUID FID = TGUID::Create();
  THalvernDataStorage& FStorage;
};
