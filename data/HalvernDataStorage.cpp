/*
 * Implements a data storage's lifecycle. This covers resetting content; serialising as binary, XML
 * or zlib-compressed binary; loading and saving files with daily backups and whole-file
 * replacement; optionally holding the file open; snapshots that carry the change log;
 * reader/writer locking; and a background saver. Every load from bytes goes through
 * LoadCheckedBytes, which tries the bytes on a fresh empty storage before touching this one. Saves
 * serialise into memory before any file is written. Reads run with change tracking and the change
 * log locked, so loading is not counted as a change.
 */
#include "data/HalvernDataStorage.h"

#include <fcntl.h>

#include <filesystem>

#include "data/HalvernDataList.h"
#include "data/HalvernDataObjectBin.h"
#include "data/HalvernDataObjectXML.h"
#include "data/HalvernDataStorageSaver.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernWholeFile.h"
#include "foundation/HalvernZipStream.h"
#include "platform/SystemError.h"

HALVERN_DEFINE_CLASS(THalvernDataStorage, THalvernDataAbstractObject)

namespace {

// Permission bits handed to ReplaceWholeFile when it creates a file.
constexpr mode_t kNewFileMode = 0666;

// Turns a std::error_code into the platform error's code and text and throws
// EHalvernFileHandleError.
[[noreturn]] void RaiseFileError(std::error_code error) {
  const TSystemError system_error = SystemErrorFromErrno(error.value());
  throw EHalvernFileHandleError(system_error.Code, system_error.Text);
}

void CreateFolderOf(const std::string& file_name) {
  const std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
  std::error_code error;
  // A bare file name has an empty parent path, so nothing is created. create_directories does not
  // report folders that already exist as an error.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) RaiseFileError(error);
}

void WriteFileAtomically(const std::string& file_name, THalvernMemoryStream& content) {
  const std::string_view bytes = content.View();
  if (const std::error_code error = ReplaceWholeFile(file_name, bytes, kNewFileMode)) {
    RaiseFileError(error);
  }
}

// Reads a whole file, opened deny-write (or, when that fails, sharing fully).
std::string ReadFileBytes(const std::string& file_name,
                          std::optional<std::chrono::milliseconds> time_out) {
  // When a time-out is given, only the deny-write open with that time-out is tried, with no
  // full-sharing fallback.
  std::unique_ptr<THalvernFileStream> file =
      time_out ? std::make_unique<THalvernFileStream>(file_name, fomOpenRead, famShareDenyWrite,
                                                      *time_out)
               : std::make_unique<THalvernFileStream>(file_name, fomOpenRead, famShareDenyWrite,
                                                      fomOpenRead, famShareDenyNone);
  return ReadRestOfStream(*file);
}

// The file a storage holds: read-only sharing fully, or read-write denying
// others write access (read-only when that fails).
std::unique_ptr<THalvernFileStream> HeldFile(const std::string& file_name, bool read_only) {
  if (read_only) {
    return std::make_unique<THalvernFileStream>(file_name, fomOpenRead, famShareDenyNone);
  }
  return std::make_unique<THalvernFileStream>(file_name, fomOpenReadWrite, famShareDenyWrite,
                                              fomOpenRead, famShareDenyNone);
}

// Runs a read; a stream that ends early is a broken stream like any other.
template <class F>
void AsPersistentError(F read) {
  // Only EHalvernReaderError is turned into EHalvernPersistentError; any other exception passes
  // through unchanged.
  try {
    read();
  } catch (const EHalvernReaderError&) {
    throw EHalvernPersistentError(kHalvernNotAllDataRead);
  }
}

}  // namespace

THalvernDataStorage::THalvernDataStorage(int32_t readers_count)
    : THalvernDataAbstractObject(nullptr), FReadWriteMutex(readers_count) {
  FFileName = GetDefaultFileName();
  // The qualified call runs this class's InitProperties, which resets the file version to 0.
  THalvernDataStorage::InitProperties();
}

THalvernDataStorage::~THalvernDataStorage() {
  Destroy();
}

void THalvernDataStorage::Destroy() {
  // The flag makes Destroy run only once, whether it is called directly or from the destructor.
  if (FDestroyed) return;
  FDestroyed = true;
  // The saver is stopped first, so no background save runs while the content is torn down.
  StopBackgroundSaver();
  LockChangeTracking();
  FChangeLog.Lock();
  AddState(dssClearing);
  THalvernDataAbstractObject::BeforeDestruction();
  // Loose objects are freed after the base class's BeforeDestruction, while the change log is
  // still locked.
  FreeLoose();
  FChangeLog.Unlock();
  FChangeLog.Deactivate();
}

std::unique_ptr<THalvernDataStorage> THalvernDataStorage::NewEmpty() const {
  return std::make_unique<THalvernDataStorage>();
}

// --- content -------------------------------------------------------------------------

void THalvernDataStorage::Clear() {
  // The clearing state and the change-tracking lock are undone on both the normal and the
  // exception path.
  AddState(dssClearing);
  LockChangeTracking();
  try {
    ClearProperties();
  } catch (...) {
    UnlockChangeTracking();
    RemoveState(dssClearing);
    throw;
  }
  UnlockChangeTracking();
  RemoveState(dssClearing);
}

// The order matters: the held file is closed, the content cleared, the name dropped, a new GUID
// taken, and the storage marked unmodified with an empty log.
void THalvernDataStorage::NewFile() {
  BeforeNewFile();
  CloseFile();
  Clear();
  FFileName.clear();
  ChangeID(TGUID::Create());
  FModified = false;
  FChangeLog.Clear();
  AfterNewFile();
}

THalvernDataObject* THalvernDataStorage::KeepLoose(TDataObjectPtr<THalvernDataObject> object) {
  // The raw pointer moves into the loose set, which now owns it until ReleaseLoose hands it to a
  // caller or FreeLoose frees it.
  THalvernDataObject* raw = object.release();
  FLoose.insert(raw);
  return raw;
}

bool THalvernDataStorage::ReleaseLoose(THalvernDataObject* object) {
  // True when the object was loose; the caller then owns it and must free it.
  return FLoose.erase(object) > 0;
}

void THalvernDataStorage::FreeLoose() {
  // Each object leaves the set before it is freed, and the loop runs until the set is empty.
  while (!FLoose.empty()) {
    THalvernDataObject* object = *FLoose.begin();
    FLoose.erase(FLoose.begin());
    THalvernDataFree()(object);
  }
}

void THalvernDataStorage::MarkChanged() {
  // While change tracking is locked, as it is during reads and Clear, nothing is stamped, marked
  // modified or counted.
  if (FChangeTrackingLockCount > 0) return;
  SetChanged(Now());
  FModified = true;
  // The file version goes up by one for each tracked change and is stored with the file.
  ++FFileVersion;
}

void THalvernDataStorage::ClearProperties() {
  THalvernDataAbstractObject::ClearProperties();
  // The owned lists are emptied with ClearLoaded, the loose objects freed, and the file version
  // reset to 0.
  for (const auto& list : OwnedLists()) list->ClearLoaded();
  FreeLoose();
  FFileVersion = 0;
}

void THalvernDataStorage::InitProperties() {
  THalvernDataAbstractObject::InitProperties();
  FFileVersion = 0;
}

void THalvernDataStorage::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataAbstractObject::ReadProperties(reader);
  // A stream without FileVersion yields 0, matching the default WriteProperties omits.
  FFileVersion = reader.ReadInt64("FileVersion", 0);
}

void THalvernDataStorage::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataAbstractObject::WriteProperties(writer);
  writer.WriteInt64("FileVersion", FFileVersion, 0);
}

// --- streams -------------------------------------------------------------------------

void THalvernDataStorage::ReadLocked(THalvernDataObjectReader& reader) {
  // Change tracking is locked before the log and unlocked after it, on both paths.
  LockChangeTracking();
  FChangeLog.Lock();
  try {
    // The storage is emptied before reading, so the stream's content replaces the old content
    // rather than merging with it.
    Clear();
    ReadProperties(reader);
  } catch (...) {
    FChangeLog.Unlock();
    UnlockChangeTracking();
    throw;
  }
  FChangeLog.Unlock();
  UnlockChangeTracking();
}

void THalvernDataStorage::LoadFromBinStream(TStream& stream) {
  AsPersistentError([&] {
    THalvernDataObjectBinReader reader(this, stream, true);
    ReadLocked(reader);
  });
  FModified = false;
}

void THalvernDataStorage::SaveToBinStream(TStream& stream) {
  THalvernDataObjectBinWriter writer(this, stream, true);
  WriteProperties(writer);
  writer.Flush();
}

void THalvernDataStorage::LoadFromXMLStream(TStream& stream) {
  AsPersistentError([&] {
    THalvernDataObjectXMLReader reader(this, stream, true);
    ReadLocked(reader);
  });
}

void THalvernDataStorage::SaveToXMLStream(TStream& stream) {
  THalvernDataObjectXMLWriter writer(this, stream, true);
  WriteProperties(writer);
  writer.Flush();
}

void THalvernDataStorage::LoadFromZIPStream(TStream& stream, int64_t max_inflated) {
  AsPersistentError([&] {
    THalvernZDecompressionStream zip(stream);
    // Decompression stops at max_inflated bytes. The resulting EHalvernReadLimitError becomes a
    // persistent error with its own message, while other reader errors still go through
    // AsPersistentError.
    zip.SetMaxOutput(max_inflated);
    THalvernDataObjectBinReader reader(this, zip, true);
    try {
      ReadLocked(reader);
    } catch (const EHalvernReadLimitError&) {
      throw EHalvernPersistentError("Der komprimierte Datenstrom ist zu groß.");
    }
  });
}

void THalvernDataStorage::SaveToZIPStream(TStream& stream) {
  THalvernZCompressionStream zip(stream, Z_BEST_COMPRESSION);
  SaveToBinStream(zip);
  // Finish completes the compressed stream after the binary content.
  zip.Finish();
}

void THalvernDataStorage::SerialiseTo(TStream& stream, THalvernDataFileFormat format) {
  // Any format other than ffBinary is written as XML.
  if (format == ffBinary) {
    SaveToBinStream(stream);
  } else {
    SaveToXMLStream(stream);
  }
}

// --- files ---------------------------------------------------------------------------

void THalvernDataStorage::LoadBytes(const std::string& bytes, THalvernDataFileFormat format) {
  THalvernBufferStream stream(const_cast<char*>(bytes.data()), static_cast<int64_t>(bytes.size()));
  if (format == ffBinary) {
    LoadFromBinStream(stream);
  } else {
    LoadFromXMLStream(stream);
  }
}

void THalvernDataStorage::LoadCheckedBytes(const std::string& bytes,
                                           THalvernDataFileFormat format) {
  // A load that fails half-way must not leave a half-filled storage behind
  // (the next save would overwrite the good file with it): the bytes are
  // tried on an empty storage of the same class first.
  NewEmpty()->LoadBytes(bytes, format);
  // Reached only when the trial load succeeded. The log is cleared and tracking locked so the real
  // load records nothing.
  FChangeLog.Clear();
  LockChangeTracking();
  try {
    LoadBytes(bytes, format);
  } catch (...) {
    UnlockChangeTracking();
    throw;
  }
  UnlockChangeTracking();
}

void THalvernDataStorage::LoadFileContent(const std::string& read_name,
                                          const std::string& file_name,
                                          std::optional<std::chrono::milliseconds> time_out) {
  BeforeLoad();
  // The content may come from read_name, for example a fallback file, but the storage takes
  // file_name, so the next save writes to the requested name.
  LoadCheckedBytes(ReadFileBytes(read_name, time_out), FFileFormat);
  FFileName = file_name;
  FModified = false;
  AfterLoad();
}

void THalvernDataStorage::LoadFromFile(const std::string& file_name) {
  // An empty name, or a missing file with no existing fallback, returns without loading or
  // raising.
  if (file_name.empty()) return;
  if (std::filesystem::exists(file_name)) {
    LoadFileContent(file_name, file_name, std::nullopt);
    return;
  }
  const std::string fallback = GetFallbackFileName();
  if (!fallback.empty() && std::filesystem::exists(fallback)) {
    LoadFileContent(fallback, file_name, std::nullopt);
  }
}

void THalvernDataStorage::LoadFromFile(const std::string& file_name,
                                       std::chrono::milliseconds time_out) {
  // Unlike the overload without a time-out, this one has no fallback file.
  if (file_name.empty() || !std::filesystem::exists(file_name)) return;
  LoadFileContent(file_name, file_name, time_out);
}

std::string THalvernDataStorage::BackupFileName() const {
  std::filesystem::path path(FFileName);
  path.replace_extension();
  // The extension is replaced by the day and ".backup": "/data/plan.hdf" becomes
  // "/data/plan.<yyyy-mm-dd>.backup".
  return path.string() + "." + FormatDateTime("yyyy-mm-dd", Date()) + ".backup";
}

void THalvernDataStorage::SaveToFile(const std::string& file_name) {
  if (file_name.empty()) return;
  BeforeSave();
  // A held file keeps its name, and stays held until the replacing write:
  // a save that fails before it leaves the storage holding its file.
  const bool held = FFileStream != nullptr;
  if (!held) FFileName = file_name;
  CreateFolderOf(FFileName);
  // The first save of a day keeps the state before it; later saves that day
  // leave that backup alone. A hard link keeps the live file in place.
  if (FCreateBackups && std::filesystem::exists(FFileName)) {
    const std::string backup = BackupFileName();
    if (!std::filesystem::exists(backup)) {
      std::error_code error;
      std::filesystem::create_hard_link(FFileName, backup, error);
      // When the hard link fails, the file is copied instead; only a failed copy is raised.
      if (error) std::filesystem::copy_file(FFileName, backup, error);
      if (error) RaiseFileError(error);
    }
  }
  // Serialised into memory first, then the file is replaced as a whole: a
  // failed save never truncates the previous file.
  THalvernMemoryStream content;
  SerialiseTo(content, FFileFormat);
  if (held) {
    ReplaceHeldFile(content);
  } else {
    WriteFileAtomically(FFileName, content);
  }
  FModified = false;
  AfterSave();
}

void THalvernDataStorage::ReplaceHeldFile(THalvernMemoryStream& content) {
  // The held file is closed while it is replaced and then opened again, so
  // that the handle refers to the new file (or, when the write fails, to
  // the file as it was).
  const bool read_only = FileIsReadOnly();
  CloseFile();
  try {
    WriteFileAtomically(FFileName, content);
  } catch (...) {
    FFileStream = HeldFile(FFileName, read_only);
    throw;
  }
  FFileStream = HeldFile(FFileName, read_only);
}

bool THalvernDataStorage::FileIsReadOnly() const {
  // True for a file opened with fomOpenRead, including when HeldFile fell back to read-only.
  return FFileStream != nullptr && FFileStream->OpenMode() == fomOpenRead;
}

void THalvernDataStorage::HoldAndLoad(const std::string& file_name,
                                      std::unique_ptr<THalvernFileStream> stream) {
  BeforeLoad();
  // The stream is rewound, since its position may not be at the start.
  stream->SetPosition(0);
  LoadCheckedBytes(ReadRestOfStream(*stream), FFileFormat);
  // The stream is held only after a successful load. When LoadCheckedBytes throws, the stream is
  // dropped with the parameter and no file stays held.
  FFileStream = std::move(stream);
  FFileName = file_name;
  FModified = false;
  AfterLoad();
}

void THalvernDataStorage::OpenFile(const std::string& file_name, bool read_only) {
  // A missing file returns silently, without closing the file currently held.
  if (file_name.empty() || !std::filesystem::exists(file_name)) return;
  CloseFile();
  HoldAndLoad(file_name, HeldFile(file_name, read_only));
}

void THalvernDataStorage::OpenFileExclusive(const std::string& file_name) {
  if (file_name.empty() || !std::filesystem::exists(file_name)) return;
  CloseFile();
  // Exclusive sharing: no other open of the file is allowed while it is held.
  auto stream =
      std::make_unique<THalvernFileStream>(file_name, fomOpenReadWrite, famShareExclusive);
  try {
    HoldAndLoad(file_name, std::move(stream));
  } catch (const EHalvernException&) {
    // Not reported: the caller sees FileIsOpen() false.
    FModified = false;
    AfterLoad();
  }
}

void THalvernDataStorage::StoreFile() {
  if (FFileStream == nullptr) return;
  BeforeSave();
  THalvernMemoryStream content;
  SerialiseTo(content, FFileFormat);
  // The held file is rewritten in place; its space is reserved first, so
  // that a full disk or a size limit stops the store before a byte of the
  // old content is overwritten.
  const int handle = FFileStream->Handle().Handle();
  // posix_fallocate returns its error number rather than setting errno, so it is wrapped in a
  // generic-category error code.
  if (const int error = posix_fallocate(handle, 0, content.Size()); error != 0) {
    RaiseFileError(std::error_code(error, std::generic_category()));
  }
  FFileStream->SetPosition(0);
  FFileStream->WriteBuffer(content.Memory(), static_cast<int32_t>(content.Size()));
  // The file is cut back to the new end, in case the new content is shorter than the old.
  FFileStream->SetEndOfFile();
  FModified = false;
  AfterSave();
}

void THalvernDataStorage::StoreFile(const std::string& file_name, bool take_file_name) {
  if (file_name.empty()) return;
  CloseFile();
  BeforeSave();
  // When take_file_name is false, the storage keeps its own name while holding the file written
  // under file_name.
  if (take_file_name) FFileName = file_name;
  CreateFolderOf(file_name);
  THalvernMemoryStream content;
  SerialiseTo(content, FFileFormat);
  WriteFileAtomically(file_name, content);
  FFileStream =
      std::make_unique<THalvernFileStream>(file_name, fomOpenReadWrite, famShareDenyWrite);
  FModified = false;
  AfterSave();
}

void THalvernDataStorage::LoadFromBinFile(const std::string& file_name) {
  const std::string bytes = ReadFileBytes(file_name, std::nullopt);
  // Goes through LoadCheckedBytes, so a broken file never half-fills this storage.
  LoadCheckedBytes(bytes, ffBinary);
}

void THalvernDataStorage::SaveToBinFile(const std::string& file_name) {
  THalvernMemoryStream content;
  SaveToBinStream(content);
  WriteFileAtomically(file_name, content);
}

// --- snapshots -------------------------------------------------------------------------

void THalvernDataStorage::WriteSnapshotStream(TStream& stream) {
  SaveToBinStream(stream);
  // The snapshot is the binary storage followed by the change log, in one stream.
  FChangeLog.SaveToStream(stream);
}

void THalvernDataStorage::SaveToMemorySnapshot(THalvernDataMemorySnapshot& snapshot) {
  snapshot.Stream().Clear();
  WriteSnapshotStream(snapshot.Stream());
  FModified = false;
}

void THalvernDataStorage::ReadSnapshotStream(TStream& stream) {
  // The log is cleared first, so a failing read leaves no stale log behind.
  FChangeLog.Clear();
  AsPersistentError([&] {
    {
      THalvernDataObjectBinReader reader(this, stream, true);
      ReadLocked(reader);
    }  // the reader hands back what it read ahead: the log follows
    FChangeLog.LoadFromStream(stream);
  });
  FModified = false;
}

void THalvernDataStorage::LoadFromMemorySnapshot(THalvernDataMemorySnapshot& snapshot) {
  // The snapshot stream is rewound, since it may have been written or read before.
  snapshot.Stream().SetPosition(0);
  ReadSnapshotStream(snapshot.Stream());
}

void THalvernDataStorage::SaveToSnapshot(THalvernDataSnapshot& snapshot) {
  const std::string file_name = snapshot.FileName();
  // A storage without a file name gives the snapshot no name, and nothing is written.
  if (file_name.empty()) return;
  CreateFolderOf(file_name);
  THalvernMemoryStream content;
  WriteSnapshotStream(content);
  WriteFileAtomically(file_name, content);
}

void THalvernDataStorage::LoadFromSnapshot(THalvernDataSnapshot& snapshot) {
  const std::string file_name = snapshot.FileName();
  if (file_name.empty() || !std::filesystem::exists(file_name)) return;
  std::string bytes = ReadFileBytes(file_name, std::nullopt);
  THalvernBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  ReadSnapshotStream(stream);
}

std::string THalvernDataSnapshot::FileName() const {
  if (FStorage.FileName().empty()) return "";
  // The snapshot name is derived from the storage's file name: "plan.hdf" gives
  // "plan.hdf.<ID>.snapshot".
  return FStorage.FileName() + "." + FID.ToString() + ".snapshot";
}

void THalvernDataSnapshot::DeleteFile() {
  std::error_code ignored;
  // Removal errors, including a missing file, are ignored.
  if (!FileName().empty()) std::filesystem::remove(FileName(), ignored);
}

// --- locks and the saver ------------------------------------------------------------------

void THalvernDataStorage::BeginRead() {
  // Waits without a time limit.
  FReadWriteMutex.BeginRead(kHalvernInfinite);
}
void THalvernDataStorage::EndRead() {
  FReadWriteMutex.EndRead();
}
void THalvernDataStorage::BeginWrite() {
  FReadWriteMutex.BeginWrite(kHalvernInfinite);
}
void THalvernDataStorage::EndWrite() {
  FReadWriteMutex.EndWrite();
}

void THalvernDataStorage::SetBackgroundSaver(bool value) {
  if (value) {
    StartBackgroundSaver();
  } else {
    StopBackgroundSaver();
  }
}

void THalvernDataStorage::StartBackgroundSaver() {
  // Starting is idempotent; an existing saver is kept.
  if (FBackgroundSaver != nullptr) return;
  FBackgroundSaver = std::make_unique<THalvernDataStorageBackgroundSaverThread>(*this);
  FBackgroundSaver->Start();
}

void THalvernDataStorage::StopBackgroundSaver() {
  if (FBackgroundSaver == nullptr) return;
  // The thread is asked to stop and waited for before it is destroyed.
  FBackgroundSaver->Terminate();
  FBackgroundSaver->WaitFor();
  FBackgroundSaver.reset();
}

void THalvernDataStorage::SignalBackgroundSaver() {
  // Starts the saver if it is not running, so signalling always reaches a thread.
  StartBackgroundSaver();
  FBackgroundSaver->Signal().SetEvent();
}

int64_t THalvernDataStorage::BackgroundSaveRounds() const {
  // Yields 0 while no saver exists.
  return FBackgroundSaver != nullptr ? FBackgroundSaver->Rounds() : 0;
}
