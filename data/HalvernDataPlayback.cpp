// Playback of the change-log entries onto a target storage: each entry
// checks the target's versions first and raises an EHalvernDataConflict when
// the target has moved on. List changes go through the logged list
// operations, so that a target with an enabled log records them again.
#include <algorithm>

#include "data/HalvernDataChangeLog.h"
#include "data/HalvernDataList.h"
#include "data/HalvernDataObjectBin.h"
#include "data/HalvernDataRegistries.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernMemoryStream.h"

namespace {

// Yields null both for an unknown GUID and for a registered object that is not a T. Callers
// therefore treat an object of the wrong kind as missing.
template <class T>
T* Lookup(THalvernDataStorage& storage, const TGUID& id) {
  return dynamic_cast<T*>(storage.ObjectRegistry().GetObject(id));
}

// Never returns, so a caller can write "if (x == nullptr) Missing(...)" and then use x without a
// further check.
[[noreturn]] void Missing(THalvernDataConflictType type, const std::string& display_name) {
  throw EHalvernDataConflict(
      type, HalvernBuiltInFormat("%s existiert nicht mehr in der Zieldatenmenge", {display_name}));
}

// The message names the user recorded as the last changer of the target object, not the user of
// the entry.
[[noreturn]] void Modified(THalvernDataConflictType type, const std::string& display_name,
                           const THalvernDataAbstractObject& target) {
  throw EHalvernDataConflict(
      type, HalvernBuiltInFormat("\"%s\" wurde bereits von Benutzer \"%s\" modifiziert.",
                                 {display_name, target.ChangedBy()}));
}

// Copies the logged bytes into a fresh memory stream and rewinds it to position 0 so the reader
// starts at the first byte. The binary reader is bound to the target storage, so the object's
// properties are read against the target.
void ReadObjectData(THalvernDataStorage& storage, THalvernDataObject& object,
                    const std::vector<uint8_t>& data) {
  THalvernMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  stream.SetPosition(0);
  THalvernDataObjectBinReader reader(&storage, stream, false);
  object.ReadProperties(reader);
}

// Stamps the list with the time and user of the entry. The version only ever rises: a list at 7
// stays at 7 for an entry carrying 5, and goes to 9 for an entry carrying 9. An older entry can
// reach this point only for a list with independent items, which skips CheckListVersion.
void StampList(THalvernDataList& list, const THalvernDataListOperation& entry) {
  list.SetChanged(Now());
  list.SetChangedBy(entry.UserName);
  list.SetVersion(std::max(list.Version(), entry.ListVersion));
}

// The list and the object an insertion, deletion or move names.
struct TListAndObject {
  THalvernDataList* List;
  THalvernDataObject* Object;
};

// The list is looked up before the object, so when both are gone the conflict reports the missing
// list.
TListAndObject LookupBoth(THalvernDataStorage& storage, const THalvernDataListOperation& entry) {
  auto* list = Lookup<THalvernDataList>(storage, entry.ListID);
  if (list == nullptr) Missing(ctObjectListMissing, entry.ListDisplayName);
  auto* object = Lookup<THalvernDataObject>(storage, entry.ObjectID);
  if (object == nullptr) Missing(ctObjectMissing, entry.ObjectDisplayName);
  return {list, object};
}

// Lists with independent items skip the check. For the others, StampList later sets the list to
// the entry's ListVersion, so a target already at or above that version has moved on. A target at
// 5 with an entry at 5 is a conflict; a target at 4 with an entry at 5 goes ahead.
void CheckListVersion(const THalvernDataList& list, const THalvernDataListOperation& entry) {
  if (!list.ItemsAreIndependent() && list.Version() >= entry.ListVersion) {
    Modified(ctObjectListModified, entry.ListDisplayName, list);
  }
}

// Takes the object out of every list of the storage that holds it (but
// `except`), without recording; true when an owning list held it (the
// caller then owns it).
bool TakeOutOfLists(THalvernDataStorage& storage, THalvernDataObject& object,
                    const THalvernDataList* except = nullptr) {
  // Holders are gathered during the registry walk and changed only after it ends. Nothing is
  // removed from a list while ForEach is running.
  std::vector<THalvernDataList*> holders;
  storage.ObjectRegistry().ForEach([&](THalvernDataAbstractObject& candidate) {
    auto* list = dynamic_cast<THalvernDataList*>(&candidate);
    if (list != nullptr && list != except && list->IndexOf(&object) >= 0) holders.push_back(list);
  });
  bool owned = false;
  for (THalvernDataList* list : holders) {
    // The results are ORed over all holders, so one owning list among several is enough to hand
    // ownership to the caller.
    owned = owned || list->ItemOwner();
    list->RemoveLoaded(&object);
  }
  return owned;
}

}  // namespace

void THalvernDataCreation::Playback(THalvernDataStorage& storage) {
  const auto& entry = THalvernDataClassRegistry::Instance().RequireClass(ObjectClassName);
  // One GUID, one object: a second creation would split the identity.
  if (storage.ObjectRegistry().GetObject(ObjectID) != nullptr) {
    throw EHalvernDataConflict(
        ctSemanticConflict,
        HalvernBuiltInFormat("\"%s (ID: %s)\" existiert bereits in der Zieldatenmenge.",
                             {ObjectClassName, ObjectID.ToString()}));
  }
  // KeepLoose takes the new object out of the factory's pointer into the storage's loose set. The
  // object stays alive there until an insertion or a release moves it on.
  THalvernDataObject* object = storage.KeepLoose(entry.DataClass(&storage, ObjectID));
  ReadObjectData(storage, *object, ObjectData);
  object->SetCreated(Now());
  object->SetCreatedBy(UserName);
  // The changed stamp copies the created stamp, so a freshly played-back object shows one single
  // time for both.
  object->SetChanged(object->Created());
  object->SetChangedBy(UserName);
  object->AfterPlayback(okCreation, nullptr);
}

void THalvernDataModification::Playback(THalvernDataStorage& storage) {
  auto* object = Lookup<THalvernDataObject>(storage, ObjectID);
  if (object == nullptr) Missing(ctObjectMissing, ObjectDisplayName);
  // The entry carries the version the object takes after the change. A target at 3 with an entry
  // at 4 passes and ends at version 4; a target already at 4 raises.
  if (object->Version() >= ObjectVersion) Modified(ctObjectModified, ObjectDisplayName, *object);
  // BeforePlayback runs before the new data is read, while the object still holds its old
  // properties.
  object->BeforePlayback(okModification);
  ReadObjectData(storage, *object, ObjectData);
  object->SetChanged(Now());
  object->SetChangedBy(UserName);
  object->SetVersion(ObjectVersion);
  object->AfterPlayback(okModification, nullptr);
}

void THalvernDataRelease::Playback(THalvernDataStorage& storage) {
  auto* object = Lookup<THalvernDataObject>(storage, ObjectID);
  // Releasing an object that is already gone is accepted silently, unlike a modification, which
  // raises.
  if (object == nullptr) return;
  if (object->Version() >= ObjectVersion) Modified(ctObjectModified, ObjectDisplayName, *object);
  object->BeforePlayback(okRelease);
  // No list may keep a freed object: take it out of every list first.
  const bool owned = TakeOutOfLists(storage, *object);
  // The object is freed only when this code now owns it: either an owning list gave it up, or it
  // was dropped from the storage's loose set. An object that was in neither place is not freed
  // here.
  if (owned || storage.ReleaseLoose(object)) THalvernDataFree()(object);
}

void THalvernDataInsertion::Playback(THalvernDataStorage& storage) {
  const auto [list, object] = LookupBoth(storage, *this);
  // A list that already contains the object makes the insertion a no-op. This is tested before the
  // version check, so replaying the same insertion twice raises nothing.
  if (list->Contains(object)) return;
  CheckListVersion(*list, *this);
  list->BeforePlayback(okInsertion, object);
  // Valid insert positions are 0 through Count inclusive. For a list of 3, index 3 inserts at the
  // end; index 7 or -1 falls through to Add.
  if (ListIndex >= 0 && ListIndex <= list->Count()) {
    list->Insert(ListIndex, object);
  } else {
    list->Add(object);
  }
  StampList(*list, *this);
  list->AfterPlayback(okInsertion, object);
  object->AfterPlayback(okInsertion, list);
}

void THalvernDataDeletion::Playback(THalvernDataStorage& storage) {
  const auto [list, object] = LookupBoth(storage, *this);
  // An object no longer in the list ends the deletion quietly, before any version check.
  if (list->IndexOf(object) < 0) return;
  CheckListVersion(*list, *this);
  object->BeforePlayback(okDeletion);
  list->BeforePlayback(okDeletion, object);
  // An owning list frees the object: no other list of the target may keep it.
  if (list->ItemOwner()) TakeOutOfLists(storage, *object, list);
  list->Remove(object);
  StampList(*list, *this);
  // No object is passed, and the object gets no AfterPlayback call, unlike insertion and move.
  list->AfterPlayback(okDeletion, nullptr);
}

void THalvernDataClearance::Playback(THalvernDataStorage& storage) {
  auto* list = Lookup<THalvernDataList>(storage, ListID);
  if (list == nullptr) Missing(ctObjectListMissing, ListDisplayName);
  // A clearance names no object, yet it is still checked against the list's version.
  CheckListVersion(*list, *this);
  list->BeforePlayback(okClearance, nullptr);
  list->Clear();
  StampList(*list, *this);
  list->AfterPlayback(okClearance, nullptr);
}

void THalvernDataMove::Playback(THalvernDataStorage& storage) {
  const auto [list, object] = LookupBoth(storage, *this);
  if (list->IndexOf(object) < 0) return;
  CheckListVersion(*list, *this);
  list->BeforePlayback(okMove, object);
  const bool in_range = ListIndex >= 0 && ListIndex < list->Count();
  // An index outside the list moves the object to the last slot: for a list of 4, index 9 becomes
  // 3. The list cannot be empty here, because IndexOf found the object, so Count() - 1 is at least
  // 0.
  list->Move(object, in_range ? ListIndex : list->Count() - 1);
  StampList(*list, *this);
  list->AfterPlayback(okMove, object);
  object->AfterPlayback(okMove, list);
}
