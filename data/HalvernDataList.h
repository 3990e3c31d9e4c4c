// THalvernDataList: an ordered list of data objects that either owns its
// items or only refers to objects held elsewhere in the same storage.
//
// Every structural change of a list that belongs to a storage is recorded in
// the storage's change log before it is made (insertion, deletion, move,
// clearance); the log is locked while the change runs, so that what it
// triggers is not recorded twice, and the entry is dropped again when the
// change fails. The hooks (Before…/After…) let descendants keep derived
// state in step.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "data/HalvernDataObject.h"

// Orders two items: negative, 0 or positive.
using THalvernDataCompare =
    std::function<int(const THalvernDataObject* item1, const THalvernDataObject* item2)>;

class THalvernDataChangeLog;

class THalvernDataList : public THalvernDataAbstractObject {
  HALVERN_CLASS(THalvernDataList)
 public:
  explicit THalvernDataList(bool is_item_owner = false)
      : THalvernDataList(nullptr, is_item_owner, true) {}
  THalvernDataList(THalvernDataAbstractObject* owner, bool is_item_owner,
                   bool items_are_independent = true);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  bool ItemOwner() const { return FItemOwner; }
  // When set, playback ignores version conflicts on this list.
  bool ItemsAreIndependent() const { return FItemsAreIndependent; }
  void SetItemsAreIndependent(bool value) { FItemsAreIndependent = value; }
  THalvernDataObject* Item(int32_t index) const { return GetItem(index); }
  const std::vector<THalvernDataObject*>& Items() const { return FItems; }

  // --- logged operations -------------------------------------------------
  // Appends (duplicates allowed; nullptr ignored). An owning list takes the
  // item over; an object new to the storage has its creation recorded first.
  void Add(THalvernDataObject* item);
  // Inserts at `index` unless an item with the same GUID is present.
  virtual void Insert(int32_t index, THalvernDataObject* item);
  // Removes the item, freeing it when the list owns it.
  void Delete(int32_t index);
  void Delete(const TGUID& id);
  void Remove(THalvernDataObject* item);
  // Removes the item without freeing it; the caller owns it when the list did.
  THalvernDataObject* Extract(int32_t index);
  THalvernDataObject* Extract(const TGUID& id);
  THalvernDataObject* Extract(THalvernDataObject* item);
  void Clear();
  void Move(int32_t cur_index, int32_t new_index);
  void Move(THalvernDataObject* item, int32_t new_index);
  void MoveToFirstIndex(int32_t index) { Move(index, 0); }
  void MoveToLastIndex(int32_t index) { Move(index, Count() - 1); }
  void MoveToPrevIndex(int32_t index) { Move(index, index - 1); }
  void MoveToNextIndex(int32_t index) { Move(index, index + 1); }
  void MoveToFirstIndex(THalvernDataObject* item);
  void MoveToLastIndex(THalvernDataObject* item);
  void MoveToPrevIndex(THalvernDataObject* item);
  void MoveToNextIndex(THalvernDataObject* item);
  // Two moves, so that a peer can replay it.
  void Exchange(int32_t first_index, int32_t second_index);
  // By the items' own Compare; not recorded (a local view only).
  void Sort();
  // Quicksort whose swaps are recorded as exchanges.
  void Sort(const THalvernDataCompare& compare);

  // --- set operations ------------------------------------------------------
  bool AddAll(const THalvernDataList& other);
  void InsertAll(int32_t index, const THalvernDataList& other);
  bool RemoveAll(const THalvernDataList& other);
  bool RetainAll(const THalvernDataList& other);
  // Adds the items whose GUID is not present; true when any was added.
  bool Merge(const THalvernDataList& other);
  bool Merge(THalvernDataObject* item);
  // Moves the items whose GUID is not present from `other` into this list.
  int32_t MergeEx(THalvernDataList& other);
  // Copies of the other list's items, matched by GUID; true when any object was created.
  bool Import(const THalvernDataList& other);
  bool Contains(const THalvernDataObject* item) const;
  bool Contains(const TGUID& id) const { return IndexOf(id) >= 0; }
  bool ContainsAll(const THalvernDataList& other) const;
  int32_t IndexOf(const THalvernDataObject* item) const;
  int32_t IndexOf(const TGUID& id) const;
  THalvernDataObject* Find(const TGUID& id) const;
  // Removes empty slots.
  void Pack();
  // THalvernDataObject for a non-empty list, nullptr for an empty one.
  const THalvernClass* GetCommonItemBaseClass() const;

  // --- for readers only: no logging, no hooks -------------------------------
  // Appends unless present; an owning list becomes the item's owner. Fails
  // with EHalvernDataObjectReaderError for an item that another owning list
  // holds or that holds this list.
  void AddLoaded(THalvernDataObject* item);
  // Empties the list, freeing the items it owns.
  void ClearLoaded();
  // Takes the item out of this list without logging; the caller owns it
  // when the list did. For playback and the storage.
  void RemoveLoaded(THalvernDataObject* item);

  // Replaces the slot without logging.
  virtual void SetItem(int32_t index, THalvernDataObject* item);
  virtual THalvernDataObject* GetItem(int32_t index) const;
  virtual std::string ListDisplayName() const {
    return THalvernDataAbstractObject::GetDisplayName();
  }
  std::string GetDisplayName() const override;
  // Owning: copies of the source's items; referencing: the same items.
  void Assign(const THalvernObject* source) override;

  virtual void AfterPlayback(int kind, THalvernDataObject* item);
  virtual void BeforePlayback(int kind, THalvernDataObject* item);

  void BeforeDestruction() override;

 protected:
  virtual void AfterClear() {}
  virtual void AfterDelete(int32_t) {}
  virtual void AfterExtract(int32_t) {}
  virtual void AfterInsert(int32_t) {}
  virtual void AfterMove(int32_t) {}
  virtual void BeforeClear() {}
  virtual void BeforeDelete(int32_t) {}
  virtual void BeforeExtract(int32_t) {}
  virtual void BeforeInsert(int32_t, THalvernDataObject*) {}
  virtual void BeforeMove(int32_t) {}

 private:
  // Records the entry, runs `change` with the log locked, drops the entry
  // when the change fails.
  void Logged(const std::function<void(THalvernDataChangeLog&)>& record,
              const std::function<void()>& change);
  // Delete and Extract: one recorded deletion, with the hooks of the kind.
  THalvernDataObject* RemoveAt(int32_t index, bool free_item);
  // RemoveAll and RetainAll: deletes, from the end, each item whose GUID is
  // (`in_other`) or is not in `other`; true when any was deleted.
  bool DeleteByPresence(const THalvernDataList& other, bool in_other);
  // An owning list takes the item: its owner, out of the storage's loose
  // objects, registered and its creation recorded when it is new to the storage.
  void TakeItem(THalvernDataObject* item);
  THalvernDataObject* TakeOut(int32_t index);
  void FreeItem(THalvernDataObject* item);
  void QuickSort(int32_t low, int32_t high, const THalvernDataCompare& compare);

  std::vector<THalvernDataObject*> FItems;
  bool FItemOwner;
  bool FItemsAreIndependent;
};
