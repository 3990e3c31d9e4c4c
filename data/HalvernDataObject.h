// Data objects: the persistent application data of a data storage.
//
// Every object has a GUID identity, an owner chain that ends at its storage,
// a version counter and created/changed stamps. THalvernDataAbstractObject
// is what objects, lists and the storage share; THalvernDataObject is the kind
// of object that lists hold and whose creation, modification and release the
// storage's change log records.
//
// Lifetime. Objects are made with HalvernMakeDataObject, which runs
// AfterConstruction once the object is complete, and freed through
// THalvernDataFree (TDataObjectPtr), which runs BeforeDestruction while the
// object is still whole, so that a release can still be recorded with its
// display name. An object owns the lists it makes with OwnList; an owning list
// owns its items; an object made with a storage in its owner chain and not
// (yet) taken by an owning list is kept by the storage (see
// THalvernDataStorage::KeepLoose), so that nothing a reader or a playback
// creates can leak.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernObject.h"

class THalvernDataList;
class THalvernDataObjectReader;
class THalvernDataObjectWriter;
class THalvernDataStorage;

// A reader met data it cannot turn into objects: a missing tag or attribute,
// an unknown class, a broken structure. Derives from the streaming error, so
// that one catch covers every failure of a stream read from outside.
class EHalvernDataObjectReaderError : public EHalvernPersistentError {
  using EHalvernPersistentError::EHalvernPersistentError;
};

class THalvernDataAbstractObject;
class THalvernDataObject;

// Frees a data object the way the model requires: BeforeDestruction first,
// then the destructor.
struct THalvernDataFree {
  void operator()(THalvernDataAbstractObject* object) const;
};
template <class T>
using TDataObjectPtr = std::unique_ptr<T, THalvernDataFree>;

class THalvernDataAbstractObject : public THalvernObject {
  HALVERN_CLASS(THalvernDataAbstractObject)
 public:
  explicit THalvernDataAbstractObject(THalvernDataAbstractObject* owner = nullptr)
      : THalvernDataAbstractObject(owner, TGUID::Create()) {}
  THalvernDataAbstractObject(THalvernDataAbstractObject* owner, const TGUID& id);
  ~THalvernDataAbstractObject() override;

  TDateTime Changed() const { return FChanged; }
  void SetChanged(TDateTime value) { FChanged = value; }
  const std::string& ChangedBy() const { return FChangedBy; }
  void SetChangedBy(std::string value) { FChangedBy = std::move(value); }
  TDateTime Created() const { return FCreated; }
  void SetCreated(TDateTime value) { FCreated = value; }
  const std::string& CreatedBy() const { return FCreatedBy; }
  void SetCreatedBy(std::string value) { FCreatedBy = std::move(value); }
  const TGUID& ID() const { return FID; }
  int64_t Version() const { return FVersion; }
  void SetVersion(int64_t value) { FVersion = value; }

  THalvernDataAbstractObject* Owner() const { return FOwner; }
  // Only replaces the owner reference.
  void SetOwner(THalvernDataAbstractObject* owner) { FOwner = owner; }
  bool HasOwner() const { return FOwner != nullptr; }
  // The last object of the owner chain; nullptr without owner.
  THalvernDataAbstractObject* RootOwner() const;
  // The root owner when it is a storage.
  THalvernDataStorage* Storage() const;
  bool HasStorage() const { return Storage() != nullptr; }
  std::string IDAsString() const { return FID.ToString(); }
  std::string DisplayName() const { return GetDisplayName(); }
  virtual std::string DisplayClassName() const { return ClassName(); }
  // The name under which the class is written and registered.
  virtual std::string GetPublicClassName() const { return ClassName(); }

  // Stamps the change up the owner chain (see the .cpp).
  virtual void MarkChanged();
  // Resets the content; runs before the properties are read and when a
  // storage is cleared.
  virtual void ClearProperties() {}
  // Frees what InitProperties made; runs from BeforeDestruction.
  virtual void FreeProperties() {}
  // "<public class name> (ID: {GUID})".
  virtual std::string GetDisplayName() const;
  // `object` when it is nullptr or belongs to this object's root owner;
  // otherwise the item of `list` with the same ID (nullptr when none).
  THalvernDataObject* ResolveForeign(const THalvernDataList& list,
                                     THalvernDataObject* object) const;
  // Stamps: created now by nobody, changed = created, version 0.
  virtual void InitProperties();
  // ClearProperties, then the five stamps.
  virtual void ReadProperties(THalvernDataObjectReader& reader);
  virtual void WriteProperties(THalvernDataObjectWriter& writer);

  // Same GUID, for data objects.
  bool Equals(const THalvernObject* other) const override;
  int32_t GetHashCode() const override;

  // Moves the object to another GUID in its storage's object registry.
  void ChangeID(const TGUID& id);

  // Registers with the storage, then InitProperties. HalvernMakeDataObject
  // calls it once the object is complete.
  virtual void AfterConstruction();
  // Leaves the registry, FreeProperties, frees the owned lists. Runs once.
  virtual void BeforeDestruction();

  // The lists this object made with OwnList, in the order made.
  const std::vector<TDataObjectPtr<THalvernDataList>>& OwnedLists() const { return FLists; }

 protected:
  // Makes a list that this object owns and frees with itself.
  THalvernDataList& OwnList(bool is_item_owner, bool items_are_independent = true);
  // The same with a descendant of THalvernDataList that adds typed lookups.
  template <class TList>
  TList& OwnList(bool is_item_owner, bool items_are_independent = true);
  bool Destroying() const { return FDestroying; }

 private:
  TDateTime FChanged = 0;
  std::string FChangedBy;
  TDateTime FCreated = 0;
  std::string FCreatedBy;
  TGUID FID;
  THalvernDataAbstractObject* FOwner;
  int64_t FVersion = 0;
  std::vector<TDataObjectPtr<THalvernDataList>> FLists;
  bool FDestroying = false;
};

class THalvernDataObject : public THalvernDataAbstractObject {
  HALVERN_CLASS(THalvernDataObject)
 public:
  using THalvernDataAbstractObject::THalvernDataAbstractObject;

  // Takes this object out of the data list that owns it (the caller then owns it).
  TDataObjectPtr<THalvernDataObject> Extract();
  // Around each change-log entry played back on this object; `kind` is the
  // entry's operation kind, `list` the list concerned or nullptr.
  virtual void AfterPlayback(int kind, THalvernDataList* list);
  virtual void BeforePlayback(int kind);

  // Copies the content (not the identity) of another object of the same
  // class. Classes that support Import and list Assign override it.
  void Assign(const THalvernObject* source) override;

  // Records the creation.
  void AfterConstruction() override;
  // Records the release first.
  void BeforeDestruction() override;
  // Also records a modification of this object.
  void MarkChanged() override;

 protected:
  // What every property setter does: stores the value and stamps the
  // change, only when it differs.
  template <class T>
  void Change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    MarkChanged();
  }
};

// Makes a data object and completes its construction.
template <class T, class... Args>
TDataObjectPtr<T> HalvernMakeDataObject(Args&&... args) {
  TDataObjectPtr<T> object(new T(std::forward<Args>(args)...));
  object->AfterConstruction();
  return object;
}

template <class TList>
TList& THalvernDataAbstractObject::OwnList(bool is_item_owner, bool items_are_independent) {
  auto list = HalvernMakeDataObject<TList>(this, is_item_owner, items_are_independent);
  TList& typed = *list;
  FLists.push_back(std::move(list));
  return typed;
}
