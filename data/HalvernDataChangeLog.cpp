/*
 * Builds, streams and replays change-log entries, and keeps the log that holds them. Each Record
 * call in the log turns a change to an object or list into an entry that captures IDs, display
 * names and versions at that moment. It may merge the new entry with the last one about the same
 * object. Streaming writes each entry's kind byte before its fields, and HalvernNewDataOperation
 * turns that byte back into an empty entry to read into. Playback applies the entries in order
 * under a memory snapshot, so a failing entry leaves the storage as it was.
 */
#include "data/HalvernDataChangeLog.h"

#include "data/HalvernDataList.h"
#include "data/HalvernDataObjectBin.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernObjectStreaming.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernDataOperation, THalvernPersistent)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernDataObjectOperation, THalvernDataOperation)
HALVERN_DEFINE_CLASS(THalvernDataCreation, THalvernDataObjectOperation)
HALVERN_DEFINE_CLASS(THalvernDataModification, THalvernDataObjectOperation)
HALVERN_DEFINE_CLASS(THalvernDataRelease, THalvernDataObjectOperation)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernDataListOperation, THalvernDataOperation)
HALVERN_DEFINE_CLASS(THalvernDataInsertion, THalvernDataListOperation)
HALVERN_DEFINE_CLASS(THalvernDataDeletion, THalvernDataListOperation)
HALVERN_DEFINE_CLASS(THalvernDataClearance, THalvernDataListOperation)
HALVERN_DEFINE_CLASS(THalvernDataMove, THalvernDataListOperation)
HALVERN_DEFINE_CLASS(THalvernDataChangeLog, THalvernPersistent)

namespace {

// The object's properties in the binary form, written non-recursively: a
// list contributes only its GUID (its content travels in entries of its own).
std::vector<uint8_t> ObjectData(THalvernDataObject& object) {
  // The writer is scoped and flushed so all its bytes are in the stream before Extract takes them.
  THalvernMemoryStream stream;
  {
    THalvernDataObjectBinWriter writer(object.Storage(), stream, false);
    object.WriteProperties(writer);
    writer.Flush();
  }
  return stream.Extract();
}

void WriteData(THalvernObjectWriter& writer, const std::vector<uint8_t>& data) {
  // The byte count is written as a 32-bit value ahead of the bytes themselves.
  writer.WriteBinary(data.data(), static_cast<int32_t>(data.size()));
}

std::vector<uint8_t> ReadData(THalvernObjectReader& reader) {
  std::unique_ptr<uint8_t[]> buffer;
  // ReadBinary fills `buffer` and returns its length; the bytes are copied into the vector and the
  // buffer is freed on return.
  const int32_t size = reader.ReadBinary(buffer);
  return std::vector<uint8_t>(buffer.get(), buffer.get() + size);
}

}  // namespace

// --- entries -------------------------------------------------------------------------

void THalvernDataOperation::WriteFields(THalvernObjectWriter& writer) {
  // UserName is the first field of every entry: each entry's WriteFields or WriteList calls this
  // before writing anything of its own.
  writer.WriteString(UserName);
}

void THalvernDataOperation::ReadFields(THalvernObjectReader& reader) {
  UserName = reader.ReadString();
}

THalvernDataObjectOperation::THalvernDataObjectOperation(const std::string& user_name,
                                                         const THalvernDataObject& object)
    : ObjectID(object.ID()), ObjectVersion(object.Version()) {
  // UserName belongs to the grandparent, so it cannot be set in this constructor's initializer
  // list and is assigned here.
  UserName = user_name;
}

// `::ObjectData` reaches the helper in the anonymous namespace, since the member of the same name
// hides it inside the class.
THalvernDataCreation::THalvernDataCreation(const std::string& user_name, THalvernDataObject& object)
    : THalvernDataObjectOperation(user_name, object),
      ObjectClassName(object.GetPublicClassName()),
      ObjectData(::ObjectData(object)) {}

// Order: UserName, ID, class name, version, data. ReadFields must read in exactly this order.
void THalvernDataCreation::WriteFields(THalvernObjectWriter& writer) {
  THalvernDataOperation::WriteFields(writer);
  writer.WriteGuid(ObjectID);
  writer.WriteString(ObjectClassName);
  writer.WriteInt64(ObjectVersion);
  WriteData(writer, ObjectData);
}

void THalvernDataCreation::ReadFields(THalvernObjectReader& reader) {
  THalvernDataOperation::ReadFields(reader);
  ObjectID = reader.ReadGuid();
  ObjectClassName = reader.ReadString();
  ObjectVersion = reader.ReadInt64();
  ObjectData = ReadData(reader);
}

// A modification carries the display name instead of the class name, because the object already
// exists where it is played back.
THalvernDataModification::THalvernDataModification(const std::string& user_name,
                                                   THalvernDataObject& object)
    : THalvernDataObjectOperation(user_name, object),
      ObjectDisplayName(object.DisplayName()),
      ObjectData(::ObjectData(object)) {}

void THalvernDataModification::WriteFields(THalvernObjectWriter& writer) {
  THalvernDataOperation::WriteFields(writer);
  writer.WriteGuid(ObjectID);
  writer.WriteString(ObjectDisplayName);
  writer.WriteInt64(ObjectVersion);
  WriteData(writer, ObjectData);
}

void THalvernDataModification::ReadFields(THalvernObjectReader& reader) {
  THalvernDataOperation::ReadFields(reader);
  ObjectID = reader.ReadGuid();
  ObjectDisplayName = reader.ReadString();
  ObjectVersion = reader.ReadInt64();
  ObjectData = ReadData(reader);
}

// A release carries no property data, only identity, name and version.
THalvernDataRelease::THalvernDataRelease(const std::string& user_name, THalvernDataObject& object)
    : THalvernDataObjectOperation(user_name, object), ObjectDisplayName(object.DisplayName()) {}

void THalvernDataRelease::WriteFields(THalvernObjectWriter& writer) {
  THalvernDataOperation::WriteFields(writer);
  writer.WriteGuid(ObjectID);
  writer.WriteString(ObjectDisplayName);
  writer.WriteInt64(ObjectVersion);
}

void THalvernDataRelease::ReadFields(THalvernObjectReader& reader) {
  THalvernDataOperation::ReadFields(reader);
  ObjectID = reader.ReadGuid();
  ObjectDisplayName = reader.ReadString();
  ObjectVersion = reader.ReadInt64();
}

// Used alone by clearances: ListIndex stays -1 and ObjectID keeps its default, and neither is
// streamed for them.
THalvernDataListOperation::THalvernDataListOperation(const std::string& user_name,
                                                     THalvernDataList& list)
    : ListID(list.ID()), ListDisplayName(list.DisplayName()), ListVersion(list.Version()) {
  UserName = user_name;
}

THalvernDataListOperation::THalvernDataListOperation(const std::string& user_name,
                                                     THalvernDataList& list,
                                                     const THalvernDataObject& object,
                                                     int32_t index)
    : THalvernDataListOperation(user_name, list) {
  // The list fields come from the delegated constructor; only the object and index are added here.
  ListIndex = index;
  ObjectID = object.ID();
  ObjectDisplayName = object.DisplayName();
}

// The base fields go first, so every list entry begins with UserName followed by the list's ID,
// name and version.
void THalvernDataListOperation::WriteList(THalvernObjectWriter& writer) {
  THalvernDataOperation::WriteFields(writer);
  writer.WriteGuid(ListID);
  writer.WriteString(ListDisplayName);
  writer.WriteInt64(ListVersion);
}

void THalvernDataListOperation::ReadList(THalvernObjectReader& reader) {
  THalvernDataOperation::ReadFields(reader);
  ListID = reader.ReadGuid();
  ListDisplayName = reader.ReadString();
  ListVersion = reader.ReadInt64();
}

// Unlike object entries, no object version travels here: list entries are checked by ListVersion.
void THalvernDataListOperation::WriteObject(THalvernObjectWriter& writer) {
  writer.WriteGuid(ObjectID);
  writer.WriteString(ObjectDisplayName);
}

void THalvernDataListOperation::ReadObject(THalvernObjectReader& reader) {
  ObjectID = reader.ReadGuid();
  ObjectDisplayName = reader.ReadString();
}

THalvernDataInsertion::THalvernDataInsertion(const std::string& user_name, THalvernDataList& list,
                                             THalvernDataObject& object, int32_t index)
    : THalvernDataListOperation(user_name, list, object, index) {}

// Insertions and moves stream list, index, object; deletions stream list, object with no index;
// clearances stream only the list.
void THalvernDataInsertion::WriteFields(THalvernObjectWriter& writer) {
  WriteList(writer);
  writer.WriteLongInt(ListIndex);
  WriteObject(writer);
}

void THalvernDataInsertion::ReadFields(THalvernObjectReader& reader) {
  ReadList(reader);
  ListIndex = reader.ReadLongInt();
  ReadObject(reader);
}

// A deletion has no position of its own, so -1 fills ListIndex and is never streamed.
THalvernDataDeletion::THalvernDataDeletion(const std::string& user_name, THalvernDataList& list,
                                           THalvernDataObject& object)
    : THalvernDataListOperation(user_name, list, object, -1) {}

void THalvernDataDeletion::WriteFields(THalvernObjectWriter& writer) {
  WriteList(writer);
  WriteObject(writer);
}

void THalvernDataDeletion::ReadFields(THalvernObjectReader& reader) {
  ReadList(reader);
  ReadObject(reader);
}

THalvernDataClearance::THalvernDataClearance(const std::string& user_name, THalvernDataList& list)
    : THalvernDataListOperation(user_name, list) {}

void THalvernDataClearance::WriteFields(THalvernObjectWriter& writer) {
  WriteList(writer);
}

void THalvernDataClearance::ReadFields(THalvernObjectReader& reader) {
  ReadList(reader);
}

THalvernDataMove::THalvernDataMove(const std::string& user_name, THalvernDataList& list,
                                   THalvernDataObject& object, int32_t new_index)
    : THalvernDataListOperation(user_name, list, object, new_index) {}

void THalvernDataMove::WriteFields(THalvernObjectWriter& writer) {
  WriteList(writer);
  writer.WriteLongInt(ListIndex);
  WriteObject(writer);
}

void THalvernDataMove::ReadFields(THalvernObjectReader& reader) {
  ReadList(reader);
  ListIndex = reader.ReadLongInt();
  ReadObject(reader);
}

// The byte values match THalvernDataOperationKind, which is what WriteFields puts before each
// entry.
std::unique_ptr<THalvernDataOperation> HalvernNewDataOperation(uint8_t kind) {
  switch (kind) {
    case okCreation:
      return std::make_unique<THalvernDataCreation>();
    case okModification:
      return std::make_unique<THalvernDataModification>();
    case okRelease:
      return std::make_unique<THalvernDataRelease>();
    case okInsertion:
      return std::make_unique<THalvernDataInsertion>();
    case okDeletion:
      return std::make_unique<THalvernDataDeletion>();
    case okClearance:
      return std::make_unique<THalvernDataClearance>();
    case okMove:
      return std::make_unique<THalvernDataMove>();
    default:
      return nullptr;
  }
}

// --- the log ---------------------------------------------------------------------------

void THalvernDataChangeLog::Deactivate() {
  // Clearing also drops the overfilled mark, so a reactivated log starts empty and fresh.
  FActive = false;
  Clear();
}

void THalvernDataChangeLog::Clear() {
  FOperations.clear();
  FOverfilled = false;
}

void THalvernDataChangeLog::MarkOverfilled() {
  // An overfilled log keeps no entries: only the flag is streamed, and Playback refuses it.
  FOperations.clear();
  FOverfilled = true;
}

void THalvernDataChangeLog::Add(const THalvernDataChangeLog* other) {
  if (other == nullptr) return;
  // Overfill spreads: merging a log that lost its entries cannot give a complete sequence.
  if (other->FOverfilled) {
    MarkOverfilled();
    return;
  }
  if (other->FOperations.empty()) return;
  // Summed as 64-bit so two large 32-bit counts cannot wrap. Example: limit 10, 7 entries here, 4
  // in `other`: 11 > 10, so this log drops its own 7 too and becomes overfilled. A limit of 0
  // means no limit.
  const int64_t total = int64_t{OperationCount()} + other->OperationCount();
  if (FOperationLimit != 0 && FOperationLimit < total) {
    MarkOverfilled();
    return;
  }
  for (const auto& entry : other->FOperations) {
    // Clone returns the persistent base; the copy of an entry is again an entry, hence the cast.
    // Add ignores Enabled and copies even into an inactive or locked log.
    std::unique_ptr<THalvernPersistent> copy = entry->Clone();
    FOperations.emplace_back(static_cast<THalvernDataOperation*>(copy.release()));
  }
}

void THalvernDataChangeLog::Append(std::unique_ptr<THalvernDataOperation> entry) {
  FOperations.push_back(std::move(entry));
}

THalvernDataObjectOperation* THalvernDataChangeLog::LastAbout(THalvernDataOperationKind kind,
                                                              const TGUID& id) const {
  // Only the very last entry is looked at, so merging joins only consecutive entries about one
  // object. The callers pass object kinds only, which the static cast relies on.
  if (FOperations.empty() || FOperations.back()->Kind() != kind) return nullptr;
  auto* entry = static_cast<THalvernDataObjectOperation*>(FOperations.back().get());
  return entry->ObjectID == id ? entry : nullptr;
}

void THalvernDataChangeLog::RecordCreation(THalvernDataObject& object) {
  // Enabled means active and not locked; every Record call and DiscardLast do nothing otherwise.
  if (!Enabled()) return;
  Append(std::make_unique<THalvernDataCreation>(FUserName, object));
}

void THalvernDataChangeLog::RecordModification(THalvernDataObject& object) {
  if (!Enabled()) return;
  // The object's version is not raised here, so the replaced creation keeps the version recorded
  // before.
  if (LastAbout(okCreation, object.ID()) != nullptr) {
    // Not yet sent: the creation carries the new content.
    FOperations.back() = std::make_unique<THalvernDataCreation>(FUserName, object);
    return;
  }
  // Example: object at version 4, modified twice in a row. The first call records version 5; the
  // second drops that entry and records version 6, so one modification travels.
  if (LastAbout(okModification, object.ID()) != nullptr) FOperations.pop_back();
  object.SetVersion(object.Version() + 1);
  Append(std::make_unique<THalvernDataModification>(FUserName, object));
}

void THalvernDataChangeLog::RecordRelease(THalvernDataObject& object) {
  if (!Enabled()) return;
  // A creation followed directly by a release cancels out: both vanish and the version stays.
  if (LastAbout(okCreation, object.ID()) != nullptr) {
    FOperations.pop_back();
    return;
  }
  // A pending modification is dropped because the release makes its content moot.
  if (LastAbout(okModification, object.ID()) != nullptr) FOperations.pop_back();
  object.SetVersion(object.Version() + 1);
  Append(std::make_unique<THalvernDataRelease>(FUserName, object));
}

void THalvernDataChangeLog::RecordInsertion(THalvernDataList& list, THalvernDataObject& object,
                                            int32_t index) {
  if (!Enabled()) return;
  // The list's version is raised before the entry is built, so the entry carries the new version.
  list.SetVersion(list.Version() + 1);
  Append(std::make_unique<THalvernDataInsertion>(FUserName, list, object, index));
}

void THalvernDataChangeLog::RecordDeletion(THalvernDataList& list, THalvernDataObject& object) {
  if (!Enabled()) return;
  list.SetVersion(list.Version() + 1);
  Append(std::make_unique<THalvernDataDeletion>(FUserName, list, object));
}

void THalvernDataChangeLog::RecordMove(THalvernDataList& list, THalvernDataObject& object,
                                       int32_t new_index) {
  if (!Enabled()) return;
  list.SetVersion(list.Version() + 1);
  Append(std::make_unique<THalvernDataMove>(FUserName, list, object, new_index));
}

void THalvernDataChangeLog::RecordClearance(THalvernDataList& list) {
  if (!Enabled()) return;
  list.SetVersion(list.Version() + 1);
  Append(std::make_unique<THalvernDataClearance>(FUserName, list));
}

void THalvernDataChangeLog::DiscardLast() {
  // Drops whatever entry is last, even one that a merge has replaced.
  if (Enabled() && !FOperations.empty()) FOperations.pop_back();
}

void THalvernDataChangeLog::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteBoolean(FOverfilled);
  // No count follows the flag, matching ReadFields, which stops after a true flag.
  if (FOverfilled) return;
  writer.WriteLongInt(OperationCount());
  for (const auto& entry : FOperations) {
    writer.WriteByte(entry->Kind());
    entry->WriteFields(writer);
  }
}

void THalvernDataChangeLog::ReadFields(THalvernObjectReader& reader) {
  if (reader.ReadBoolean()) {
    MarkOverfilled();
    return;
  }
  // Entries read here are appended after those already present, not in their place.
  const int32_t count = reader.ReadLongInt();
  if (count < 0) throw EHalvernPersistentError(kHalvernNotAllDataRead);
  // Past the limit the entries are still read, one at a time, and dropped:
  // whatever the stream holds after the log must be found where it begins.
  const bool past_limit =
      FOperationLimit != 0 && FOperationLimit < int64_t{count} + OperationCount();
  // Example: limit 5, 3 entries present, stream holds 4: 7 > 5, so the log is emptied and marked,
  // and the 4 are read only to skip them.
  if (past_limit) MarkOverfilled();
  for (int32_t index = 0; index < count; ++index) {
    std::unique_ptr<THalvernDataOperation> entry = ReadEntry(reader);
    if (!past_limit) Append(std::move(entry));
  }
}

std::unique_ptr<THalvernDataOperation> THalvernDataChangeLog::ReadEntry(
    THalvernObjectReader& reader) {
  // ReadEntry throws on an unknown kind, which ends the read with the stream in the middle of the
  // log.
  const uint8_t kind = reader.ReadByte();
  std::unique_ptr<THalvernDataOperation> entry = HalvernNewDataOperation(kind);
  // A byte that is no kind means a broken or foreign log: never guess.
  if (entry == nullptr) {
    throw EHalvernPersistentError(
        "Unbekannte Art eines Änderungseintrags: " + std::to_string(kind) + ".");
  }
  entry->ReadFields(reader);
  return entry;
}

bool THalvernDataChangeLog::Playback(THalvernDataStorage& storage) {
  if (FOverfilled) {
    // Thrown before the storage is touched, so no snapshot is needed.
    throw EHalvernDataConflict(ctTooMuchChanges,
                               "Die Zahl der abzugleichenden Änderungen ist zu groß");
  }
  if (FOperations.empty()) return false;
  // The flag is part of what the rollback restores: a snapshot load would
  // report unsaved edits as saved.
  const bool modified = storage.Modified();
  THalvernDataMemorySnapshot snapshot(storage);
  snapshot.Request();
  storage.SetModified(modified);
  try {
    // The playback state is removed on both paths; MarkChanged is reached only when every entry
    // applied.
    storage.AddState(dssPlayback);
    PlayEntries(storage);
    storage.RemoveState(dssPlayback);
    storage.MarkChanged();
  } catch (...) {
    storage.RemoveState(dssPlayback);
    // After the rollback the saved flag is put back, then the original exception goes on unchanged
    // to the caller.
    snapshot.Rollback();
    storage.SetModified(modified);
    throw;
  }
  return true;
}

void THalvernDataChangeLog::PlayEntries(THalvernDataStorage& storage) {
  // Entries apply in recorded order; the first one that throws stops the rest and triggers the
  // rollback in Playback.
  for (const auto& entry : FOperations) entry->Playback(storage);
}

void RegisterDataChangeLogClasses() {
  THalvernClassRegistry& registry = THalvernClassRegistry::Instance();
  // The three abstract bases are not added: only the seven concrete entry classes and the log
  // itself.
  registry.AddClass(THalvernDataCreation::StaticClass());
  registry.AddClass(THalvernDataModification::StaticClass());
  registry.AddClass(THalvernDataRelease::StaticClass());
  registry.AddClass(THalvernDataInsertion::StaticClass());
  registry.AddClass(THalvernDataDeletion::StaticClass());
  registry.AddClass(THalvernDataClearance::StaticClass());
  registry.AddClass(THalvernDataMove::StaticClass());
  registry.AddClass(THalvernDataChangeLog::StaticClass());
}
