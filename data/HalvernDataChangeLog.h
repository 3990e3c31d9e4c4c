// The change log of a data storage: every change made to the storage's tree
// while the log is active, as self-contained entries that travel to another
// copy of the same data and are played back there.
//
// Seven entry kinds (creation, modification, release of an object; insertion,
// deletion, clearance, move in a list), each with a one-byte kind that
// precedes it in the streamed log. Recording merges what need not travel
// twice (two modifications of one object in a row, a creation followed by a
// release). Playback checks each entry against the target's versions and
// stops with an EHalvernDataConflict when the target has moved on; the
// target is then restored from a snapshot taken before.
//
// Streamed form: Boolean Overfilled; when false a LongInt count, then per
// entry the kind byte, UserName and the entry's fields in table order
// (GUIDs, Strings, Int64 versions, LongInt indexes, ObjectData as Binary).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/HalvernDataObject.h"
#include "foundation/HalvernPersistent.h"

class THalvernDataList;
class THalvernDataStorage;

// The operation kinds: the byte before each streamed entry, and the `kind`
// of the playback hooks.
enum THalvernDataOperationKind : uint8_t {
  okCreation = 0,
  okModification = 1,
  okRelease = 2,
  okInsertion = 3,
  okDeletion = 4,
  okClearance = 5,
  okMove = 6
};

enum THalvernDataConflictType {
  ctObjectMissing,
  ctObjectListMissing,
  ctObjectModified,
  ctObjectListModified,
  ctSemanticConflict,
  ctTooMuchChanges
};

class EHalvernDataConflict : public EHalvernException {
 public:
  EHalvernDataConflict(THalvernDataConflictType type, const std::string& message)
      : EHalvernException(message), FConflictType(type) {}
  THalvernDataConflictType ConflictType() const { return FConflictType; }

 private:
  THalvernDataConflictType FConflictType;
};

// The base of the entries.
class THalvernDataOperation : public THalvernPersistent {
  HALVERN_CLASS(THalvernDataOperation)
 public:
  std::string UserName;

  virtual THalvernDataOperationKind Kind() const = 0;
  // Applies the entry to `storage`; raises EHalvernDataConflict.
  virtual void Playback(THalvernDataStorage& storage) = 0;

  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

// What creation, modification and release share.
class THalvernDataObjectOperation : public THalvernDataOperation {
  HALVERN_CLASS(THalvernDataObjectOperation)
 public:
  TGUID ObjectID;
  int64_t ObjectVersion = 0;

 protected:
  THalvernDataObjectOperation() = default;
  // By `user_name` about the object as it is now.
  THalvernDataObjectOperation(const std::string& user_name, const THalvernDataObject& object);
};

class THalvernDataCreation : public THalvernDataObjectOperation {
  HALVERN_CLASS(THalvernDataCreation)
 public:
  THalvernDataCreation() = default;
  THalvernDataCreation(const std::string& user_name, THalvernDataObject& object);

  std::string ObjectClassName;
  std::vector<uint8_t> ObjectData;

  THalvernDataOperationKind Kind() const override { return okCreation; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

class THalvernDataModification : public THalvernDataObjectOperation {
  HALVERN_CLASS(THalvernDataModification)
 public:
  THalvernDataModification() = default;
  THalvernDataModification(const std::string& user_name, THalvernDataObject& object);

  std::string ObjectDisplayName;
  std::vector<uint8_t> ObjectData;

  THalvernDataOperationKind Kind() const override { return okModification; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

class THalvernDataRelease : public THalvernDataObjectOperation {
  HALVERN_CLASS(THalvernDataRelease)
 public:
  THalvernDataRelease() = default;
  THalvernDataRelease(const std::string& user_name, THalvernDataObject& object);

  std::string ObjectDisplayName;

  THalvernDataOperationKind Kind() const override { return okRelease; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

// What the four list entries share: the list, and (except for a clearance)
// the object and an index.
class THalvernDataListOperation : public THalvernDataOperation {
  HALVERN_CLASS(THalvernDataListOperation)
 public:
  TGUID ListID;
  std::string ListDisplayName;
  int64_t ListVersion = 0;
  int32_t ListIndex = -1;
  TGUID ObjectID;
  std::string ObjectDisplayName;

 protected:
  THalvernDataListOperation() = default;
  THalvernDataListOperation(const std::string& user_name, THalvernDataList& list);
  // About `object` in the list, at `index` (-1 where the entry has none).
  THalvernDataListOperation(const std::string& user_name, THalvernDataList& list,
                            const THalvernDataObject& object, int32_t index);
  void WriteList(THalvernObjectWriter& writer);
  void ReadList(THalvernObjectReader& reader);
  void WriteObject(THalvernObjectWriter& writer);
  void ReadObject(THalvernObjectReader& reader);
};

class THalvernDataInsertion : public THalvernDataListOperation {
  HALVERN_CLASS(THalvernDataInsertion)
 public:
  THalvernDataInsertion() = default;
  THalvernDataInsertion(const std::string& user_name, THalvernDataList& list,
                        THalvernDataObject& object, int32_t index);

  THalvernDataOperationKind Kind() const override { return okInsertion; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

class THalvernDataDeletion : public THalvernDataListOperation {
  HALVERN_CLASS(THalvernDataDeletion)
 public:
  THalvernDataDeletion() = default;
  THalvernDataDeletion(const std::string& user_name, THalvernDataList& list,
                       THalvernDataObject& object);

  THalvernDataOperationKind Kind() const override { return okDeletion; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

class THalvernDataClearance : public THalvernDataListOperation {
  HALVERN_CLASS(THalvernDataClearance)
 public:
  THalvernDataClearance() = default;
  THalvernDataClearance(const std::string& user_name, THalvernDataList& list);

  THalvernDataOperationKind Kind() const override { return okClearance; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

class THalvernDataMove : public THalvernDataListOperation {
  HALVERN_CLASS(THalvernDataMove)
 public:
  THalvernDataMove() = default;
  THalvernDataMove(const std::string& user_name, THalvernDataList& list, THalvernDataObject& object,
                   int32_t new_index);

  THalvernDataOperationKind Kind() const override { return okMove; }
  void Playback(THalvernDataStorage& storage) override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;
};

// A new, empty entry of the kind; nullptr for a byte that is no kind.
std::unique_ptr<THalvernDataOperation> HalvernNewDataOperation(uint8_t kind);

class THalvernDataChangeLog : public THalvernPersistent {
  HALVERN_CLASS(THalvernDataChangeLog)
 public:
  explicit THalvernDataChangeLog(std::string user_name = "") : FUserName(std::move(user_name)) {}

  bool Active() const { return FActive; }
  int32_t LockCount() const { return FLockCount; }
  bool Enabled() const { return FActive && FLockCount == 0; }
  int32_t OperationLimit() const { return FOperationLimit; }
  void SetOperationLimit(int32_t value) { FOperationLimit = value; }
  bool Overfilled() const { return FOverfilled; }
  bool HasTooMuchChanges() const { return FOverfilled; }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& value) {
    if (value != FUserName) FUserName = value;
  }
  int32_t OperationCount() const { return static_cast<int32_t>(FOperations.size()); }
  THalvernDataOperation& GetOperation(int32_t index) const { return *FOperations.at(index); }
  bool IsEmpty() const { return FOperations.empty(); }

  void Activate() { FActive = true; }
  // Also clears the log.
  void Deactivate();
  // Drops every entry and the overfilled mark.
  void Clear();
  void Lock() { ++FLockCount; }
  void Unlock() {
    if (FLockCount > 0) --FLockCount;
  }

  // Appends copies of the other log's entries, or becomes overfilled when
  // the limit would be passed.
  void Add(const THalvernDataChangeLog* other);
  // Plays the entries back onto `storage`; false for an empty log. Raises
  // EHalvernDataConflict (ctTooMuchChanges for an overfilled log); on any
  // failure the storage is restored to its state before.
  bool Playback(THalvernDataStorage& storage);

  void RecordCreation(THalvernDataObject& object);
  void RecordModification(THalvernDataObject& object);
  void RecordRelease(THalvernDataObject& object);
  void RecordInsertion(THalvernDataList& list, THalvernDataObject& object, int32_t index);
  void RecordDeletion(THalvernDataList& list, THalvernDataObject& object);
  void RecordMove(THalvernDataList& list, THalvernDataObject& object, int32_t new_index);
  void RecordClearance(THalvernDataList& list);
  void DiscardLast();

  void WriteFields(THalvernObjectWriter& writer) override;
  // Appends to the entries present. When they would pass the limit, the
  // log drops them all and becomes overfilled; the stream still ends up
  // after the log.
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  void Append(std::unique_ptr<THalvernDataOperation> entry);
  // One entry: its kind byte, then its fields.
  static std::unique_ptr<THalvernDataOperation> ReadEntry(THalvernObjectReader& reader);
  // The last entry when it is of `kind` and about `id`; nullptr otherwise.
  THalvernDataObjectOperation* LastAbout(THalvernDataOperationKind kind, const TGUID& id) const;
  void MarkOverfilled();
  void PlayEntries(THalvernDataStorage& storage);

  bool FActive = false;
  int32_t FLockCount = 0;
  std::vector<std::unique_ptr<THalvernDataOperation>> FOperations;
  int32_t FOperationLimit = 0;
  bool FOverfilled = false;
  std::string FUserName;
};

// Registers the seven entry classes and the change log with the stream class registry.
void RegisterDataChangeLogClasses();
