/*
 * Base of every data object. It keeps a GUID, an owner chain whose root may be a storage, and
 * creation and change stamps with a version. Construction and destruction register and unregister
 * the object with the storage's object registry, while THalvernDataObject also records its
 * creation, modifications and release in the change log. THalvernDataFree calls BeforeDestruction
 * before delete, so the virtual teardown still reaches the complete object.
 */
#include "data/HalvernDataObject.h"

#include "data/HalvernDataList.h"
#include "data/HalvernDataObjectStreaming.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernTypes.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernDataAbstractObject, THalvernObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernDataObject, THalvernDataAbstractObject)

void THalvernDataFree::operator()(THalvernDataAbstractObject* object) const {
  if (object == nullptr) return;
  object->BeforeDestruction();
  delete object;
}

THalvernDataAbstractObject::THalvernDataAbstractObject(THalvernDataAbstractObject* owner,
                                                       const TGUID& id)
    : FID(id), FOwner(owner) {}

THalvernDataAbstractObject::~THalvernDataAbstractObject() = default;

// Returns the topmost owner, or nullptr for an object without an owner (never the object itself).
// For example, item → list → object → storage gives the storage.
THalvernDataAbstractObject* THalvernDataAbstractObject::RootOwner() const {
  THalvernDataAbstractObject* root = FOwner;
  while (root != nullptr && root->FOwner != nullptr) root = root->FOwner;
  return root;
}

THalvernDataStorage* THalvernDataAbstractObject::Storage() const {
  return dynamic_cast<THalvernDataStorage*>(RootOwner());
}

void THalvernDataAbstractObject::MarkChanged() {
  FChanged = Now();
  THalvernDataStorage* storage = Storage();
  if (storage == nullptr) return;
  // FOwner is non-null here because a storage was found above the object, so the mark propagates
  // up the whole chain. The user name is taken only while the log is unlocked.
  FOwner->MarkChanged();
  if (storage->ChangeLog().LockCount() == 0) FChangedBy = storage->ChangeLog().UserName();
}

std::string THalvernDataAbstractObject::GetDisplayName() const {
  return HalvernBuiltInFormat("%s (ID: %s)", {GetPublicClassName(), IDAsString()});
}

THalvernDataObject* THalvernDataAbstractObject::ResolveForeign(const THalvernDataList& list,
                                                               THalvernDataObject* object) const {
  // An object from another root is replaced by the list's item with the same GUID, or by nullptr
  // when none exists.
  if (object == nullptr || object->RootOwner() == RootOwner()) return object;
  return list.Find(object->ID());
}

void THalvernDataAbstractObject::InitProperties() {
  FCreated = Now();
  FCreatedBy.clear();
  FChanged = FCreated;
  FChangedBy = FCreatedBy;
  FVersion = 0;
}

void THalvernDataAbstractObject::ReadProperties(THalvernDataObjectReader& reader) {
  // Absent values fall back to 0 or empty, the same defaults WriteProperties passes.
  ClearProperties();
  FVersion = reader.ReadInt64("Version", 0);
  FChanged = reader.ReadDateTime("Changed", 0);
  FChangedBy = reader.ReadString("ChangedBy", "");
  FCreated = reader.ReadDateTime("Created", 0);
  FCreatedBy = reader.ReadString("CreatedBy", "");
}

void THalvernDataAbstractObject::WriteProperties(THalvernDataObjectWriter& writer) {
  writer.WriteInt64("Version", FVersion, 0);
  writer.WriteDateTime("Changed", FChanged, 0);
  writer.WriteString("ChangedBy", FChangedBy, "");
  writer.WriteDateTime("Created", FCreated, 0);
  writer.WriteString("CreatedBy", FCreatedBy, "");
}

bool THalvernDataAbstractObject::Equals(const THalvernObject* other) const {
  const auto* object = dynamic_cast<const THalvernDataObject*>(other);
  // Only a THalvernDataObject with the same GUID is equal. The hash below is built from the same
  // GUID, so equal objects hash alike.
  return object != nullptr && object->FID == FID;
}

int32_t THalvernDataAbstractObject::GetHashCode() const {
  return THalvernString(IDAsString()).GetHashCode();
}

void THalvernDataAbstractObject::ChangeID(const TGUID& id) {
  if (id == FID) return;
  THalvernDataStorage* storage = Storage();
  // The object leaves the registry under its old GUID and is added back under the new one.
  if (storage != nullptr) storage->ObjectRegistry().RemoveObject(this);
  FID = id;
  if (storage != nullptr) storage->ObjectRegistry().AddObject(this);
}

void THalvernDataAbstractObject::AfterConstruction() {
  if (THalvernDataStorage* storage = Storage()) storage->ObjectRegistry().AddObject(this);
  InitProperties();
}

void THalvernDataAbstractObject::BeforeDestruction() {
  // FDestroying makes any later call a no-op.
  if (FDestroying) return;
  FDestroying = true;
  if (THalvernDataStorage* storage = Storage()) storage->ObjectRegistry().RemoveObject(this);
  FreeProperties();
  // Later lists may refer to the items of earlier ones: free in reverse.
  while (!FLists.empty()) FLists.pop_back();
}

THalvernDataList& THalvernDataAbstractObject::OwnList(bool is_item_owner,
                                                      bool items_are_independent) {
  return OwnList<THalvernDataList>(is_item_owner, items_are_independent);
}

// --- THalvernDataObject --------------------------------------------------------

TDataObjectPtr<THalvernDataObject> THalvernDataObject::Extract() {
  // If the owner is not a list, nothing happens. Otherwise the object always leaves the list, but
  // it is returned as owned only when that list owned it.
  auto* list = dynamic_cast<THalvernDataList*>(Owner());
  if (list == nullptr) return nullptr;
  THalvernDataObject* item = list->Extract(this);
  return TDataObjectPtr<THalvernDataObject>(list->ItemOwner() ? item : nullptr);
}

void THalvernDataObject::AfterPlayback(int, THalvernDataList*) {}
void THalvernDataObject::BeforePlayback(int) {}

void THalvernDataObject::Assign(const THalvernObject* source) {
  if (source == this) return;
  THalvernDataAbstractObject::Assign(source);
}

void THalvernDataObject::AfterConstruction() {
  THalvernDataAbstractObject::AfterConstruction();
  if (THalvernDataStorage* storage = Storage()) storage->ChangeLog().RecordCreation(*this);
}

void THalvernDataObject::BeforeDestruction() {
  if (Destroying()) return;
  if (THalvernDataStorage* storage = Storage()) {
    // The release is recorded, and the object leaves the loose objects, before the base
    // unregisters it and frees its lists.
    storage->ChangeLog().RecordRelease(*this);
    storage->ReleaseLoose(this);
  }
  THalvernDataAbstractObject::BeforeDestruction();
}

void THalvernDataObject::MarkChanged() {
  THalvernDataAbstractObject::MarkChanged();
  // Every change mark on an object in a storage records a modification.
  if (THalvernDataStorage* storage = Storage()) storage->ChangeLog().RecordModification(*this);
}
