/*
 * Implements an ordered list of data-object pointers that either owns its items or only refers to
 * them. Each public structural change runs through Logged, which records an entry in the storage's
 * change log, locks the log while the vector and the descendant hooks change, and drops the entry
 * again if the change throws. A list without a storage skips the log entirely. Owning lists pass
 * incoming items through TakeItem, which registers an object new to the storage and records its
 * creation before the insertion is recorded. The …Loaded methods and SetItem are a separate path
 * that edits the vector with no log entry and no hooks.
 */
#include "data/HalvernDataList.h"

#include <algorithm>

#include "data/HalvernDataRegistries.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernObjectStreaming.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernDataList, THalvernDataAbstractObject)

namespace {

// Any index outside 0..count-1 throws EHalvernCollectionError, so every index fails on an empty
// list.
void CheckIndex(int32_t index, int32_t count) {
  if (index < 0 || index >= count) {
    throw EHalvernCollectionError(
        HalvernBuiltInFormat("List index out of bounds (%d)", {std::to_string(index)}));
  }
}

// Registers an object that was made without a storage, and everything it
// owns, with the storage it now belongs to.
void RegisterTree(THalvernDataObjectRegistry& registry, THalvernDataAbstractObject& object) {
  registry.AddObject(&object);
  // Items are followed only through owning lists, and null slots are skipped; the items of a
  // referencing list are not visited from here.
  for (const auto& list : object.OwnedLists()) {
    registry.AddObject(list.get());
    if (!list->ItemOwner()) continue;
    for (THalvernDataObject* item : list->Items()) {
      if (item != nullptr) RegisterTree(registry, *item);
    }
  }
}

// A new object of the item's data class, without owner.
TDataObjectPtr<THalvernDataObject> NewObjectLike(const THalvernDataObject& item,
                                                 THalvernDataAbstractObject* owner) {
  // The new object gets a fresh GUID; callers that need the source's identity set it afterwards
  // with ChangeID, as Import does.
  return THalvernDataClassRegistry::Instance()
      .RequireClass(item.GetPublicClassName())
      .DataClass(owner, TGUID::Create());
}

}  // namespace

THalvernDataList::THalvernDataList(THalvernDataAbstractObject* owner, bool is_item_owner,
                                   bool items_are_independent)
    : THalvernDataAbstractObject(owner),
      FItemOwner(is_item_owner),
      FItemsAreIndependent(items_are_independent) {}

// --- logged operations -----------------------------------------------------------

void THalvernDataList::Logged(const std::function<void(THalvernDataChangeLog&)>& record,
                              const std::function<void()>& change) {
  THalvernDataStorage* storage = Storage();
  // Without a storage there is no log: the change runs directly and nothing is recorded or undone.
  if (storage == nullptr) {
    change();
    return;
  }
  THalvernDataChangeLog& log = storage->ChangeLog();
  // Comparing the counts shows whether `record` added an entry. Only then is an entry discarded on
  // failure, so a record call that logged nothing never costs an earlier entry.
  const int32_t before = log.OperationCount();
  record(log);
  const bool recorded = log.OperationCount() > before;
  log.Lock();
  try {
    change();
  } catch (...) {
    log.Unlock();
    if (recorded) log.DiscardLast();
    throw;
  }
  log.Unlock();
}

void THalvernDataList::TakeItem(THalvernDataObject* item) {
  // A referencing list never changes the item's owner or the storage's bookkeeping.
  if (!FItemOwner) return;
  THalvernDataStorage* storage = Storage();
  // This checks the registry before the item is touched; an item the registry already holds is
  // only re-owned and released from the loose objects.
  const bool is_new = storage != nullptr && !storage->ObjectRegistry().ContainsObject(item);
  item->SetOwner(this);
  if (storage == nullptr) return;
  storage->ReleaseLoose(item);
  if (!is_new) return;
  // A peer can only insert what it has: the creation travels first.
  RegisterTree(storage->ObjectRegistry(), *item);
  storage->ChangeLog().RecordCreation(*item);
}

void THalvernDataList::Add(THalvernDataObject* item) {
  if (item == nullptr) return;
  TakeItem(item);
  Logged([&](THalvernDataChangeLog& log) { log.RecordInsertion(*this, *item, -1); },
         [&] {
           // The index is read inside the change, so the hooks get the slot the item actually
           // takes.
           const int32_t index = Count();
           BeforeInsert(index, item);
           FItems.push_back(item);
           AfterInsert(index);
           MarkChanged();
         });
}

void THalvernDataList::Insert(int32_t index, THalvernDataObject* item) {
  // A GUID already present makes Insert a silent no-op. Index == Count() is accepted and appends.
  if (item == nullptr || Contains(item->ID())) return;
  // The index is checked before TakeItem, so a bad index throws before the item is re-owned or
  // registered.
  if (index < 0 || index > Count()) CheckIndex(index, Count());
  TakeItem(item);
  Logged([&](THalvernDataChangeLog& log) { log.RecordInsertion(*this, *item, index); },
         [&] {
           BeforeInsert(index, item);
           FItems.insert(FItems.begin() + index, item);
           AfterInsert(index);
           MarkChanged();
         });
}

THalvernDataObject* THalvernDataList::TakeOut(int32_t index) {
  THalvernDataObject* item = FItems[static_cast<size_t>(index)];
  FItems.erase(FItems.begin() + index);
  return item;
}

void THalvernDataList::FreeItem(THalvernDataObject* item) {
  if (FItemOwner) THalvernDataFree()(item);
}

THalvernDataObject* THalvernDataList::RemoveAt(int32_t index, bool free_item) {
  CheckIndex(index, Count());
  THalvernDataObject* item = FItems[static_cast<size_t>(index)];
  Logged([&](THalvernDataChangeLog& log) { log.RecordDeletion(*this, *item); },
         [&] {
           // The hook pair depends on free_item. The item is freed only after it has left the
           // vector, and both hooks get its former index.
           free_item ? BeforeDelete(index) : BeforeExtract(index);
           TakeOut(index);
           if (free_item) FreeItem(item);
           free_item ? AfterDelete(index) : AfterExtract(index);
           MarkChanged();
         });
  // A deleted item may already be freed, so only Extract returns the pointer.
  return free_item ? nullptr : item;
}

void THalvernDataList::Delete(int32_t index) {
  RemoveAt(index, true);
}

void THalvernDataList::Delete(const TGUID& id) {
  // An unknown GUID or item is a silent no-op, unlike Delete(index), which throws.
  const int32_t index = IndexOf(id);
  if (index >= 0) Delete(index);
}

void THalvernDataList::Remove(THalvernDataObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
}

THalvernDataObject* THalvernDataList::Extract(int32_t index) {
  return RemoveAt(index, false);
}

THalvernDataObject* THalvernDataList::Extract(const TGUID& id) {
  const int32_t index = IndexOf(id);
  return index >= 0 ? Extract(index) : nullptr;
}

THalvernDataObject* THalvernDataList::Extract(THalvernDataObject* item) {
  const int32_t index = IndexOf(item);
  return index >= 0 ? Extract(index) : nullptr;
}

void THalvernDataList::Clear() {
  Logged([&](THalvernDataChangeLog& log) { log.RecordClearance(*this); },
         [&] {
           BeforeClear();
           // Owned items are freed while the log is locked, so the single clearance entry stands
           // for them.
           ClearLoaded();
           AfterClear();
           MarkChanged();
         });
}

void THalvernDataList::Move(int32_t cur_index, int32_t new_index) {
  // Both indices must name existing slots; new_index is the position after removal. For example,
  // with [A,B,C], Move(0,2) removes A and gives [B,C,A].
  CheckIndex(cur_index, Count());
  CheckIndex(new_index, Count());
  THalvernDataObject* item = FItems[static_cast<size_t>(cur_index)];
  Logged([&](THalvernDataChangeLog& log) { log.RecordMove(*this, *item, new_index); },
         [&] {
           BeforeMove(cur_index);
           TakeOut(cur_index);
           FItems.insert(FItems.begin() + new_index, item);
           AfterMove(new_index);
           MarkChanged();
         });
}

void THalvernDataList::Move(THalvernDataObject* item, int32_t new_index) {
  const int32_t index = IndexOf(item);
  if (index >= 0) Move(index, new_index);
}

void THalvernDataList::MoveToFirstIndex(THalvernDataObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) MoveToFirstIndex(index);
}

void THalvernDataList::MoveToLastIndex(THalvernDataObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) MoveToLastIndex(index);
}

void THalvernDataList::MoveToPrevIndex(THalvernDataObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) MoveToPrevIndex(index);
}

void THalvernDataList::MoveToNextIndex(THalvernDataObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) MoveToNextIndex(index);
}

void THalvernDataList::Exchange(int32_t first_index, int32_t second_index) {
  if (first_index == second_index) return;
  const int32_t low = std::min(first_index, second_index);
  const int32_t high = std::max(first_index, second_index);
  // With [A,B,C,D], Exchange(0,3) runs Move(0,2), giving [B,C,A,D], then Move(3,0), giving
  // [D,B,C,A]. For adjacent indices, the first move puts the item back where it was.
  Move(low, high - 1);
  Move(high, low);
}

void THalvernDataList::Sort() {
  // This sort is stable and rearranges the vector directly: no hooks, no log entry and no
  // MarkChanged.
  std::stable_sort(
      FItems.begin(), FItems.end(),
      [](const THalvernDataObject* a, const THalvernDataObject* b) { return a->Compare(b) < 0; });
}

void THalvernDataList::Sort(const THalvernDataCompare& compare) {
  if (Count() < 2) return;
  QuickSort(0, Count() - 1, compare);
}

void THalvernDataList::QuickSort(int32_t low, int32_t high, const THalvernDataCompare& compare) {
  // A Hoare partition. It recurses on the left part and continues the loop on the right part.
  while (low < high) {
    int32_t i = low;
    int32_t j = high;
    // The pivot is held as an object, not an index, because each Exchange shifts items between
    // slots.
    const THalvernDataObject* pivot = Item(low + (high - low) / 2);
    while (i <= j) {
      while (compare(Item(i), pivot) < 0) ++i;
      while (compare(Item(j), pivot) > 0) --j;
      if (i <= j) {
        // Every swap becomes two logged moves, so a peer replaying the log ends in the same order.
        if (i != j) Exchange(i, j);
        ++i;
        --j;
      }
    }
    if (low < j) QuickSort(low, j, compare);
    low = i;
  }
}

// --- set operations ------------------------------------------------------------------

bool THalvernDataList::AddAll(const THalvernDataList& other) {
  // Iterating over a copy keeps the loop valid even when `other` is this list. The result is true
  // whenever `other` had any slot.
  const std::vector<THalvernDataObject*> items = other.FItems;
  for (THalvernDataObject* item : items) Add(item);
  return !items.empty();
}

void THalvernDataList::InsertAll(int32_t index, const THalvernDataList& other) {
  const std::vector<THalvernDataObject*> items = other.FItems;
  // The index advances once per source item, so the items keep their source order.
  for (THalvernDataObject* item : items) Insert(index++, item);
}

bool THalvernDataList::RemoveAll(const THalvernDataList& other) {
  return DeleteByPresence(other, true);
}

bool THalvernDataList::RetainAll(const THalvernDataList& other) {
  return DeleteByPresence(other, false);
}

bool THalvernDataList::DeleteByPresence(const THalvernDataList& other, bool in_other) {
  bool removed = false;
  // Walking from the end means a deletion never shifts an index that is still to be visited.
  for (int32_t index = Count() - 1; index >= 0; --index) {
    if (other.Contains(Item(index)->ID()) == in_other) {
      Delete(index);
      removed = true;
    }
  }
  return removed;
}

bool THalvernDataList::Merge(const THalvernDataList& other) {
  bool added = false;
  for (THalvernDataObject* item : std::vector<THalvernDataObject*>(other.FItems)) {
    if (Merge(item)) added = true;
  }
  return added;
}

bool THalvernDataList::Merge(THalvernDataObject* item) {
  if (item == nullptr || Contains(item->ID())) return false;
  Add(item);
  return true;
}

int32_t THalvernDataList::MergeEx(THalvernDataList& other) {
  int32_t moved = 0;
  for (THalvernDataObject* item : std::vector<THalvernDataObject*>(other.FItems)) {
    if (Contains(item->ID())) continue;
    // The item leaves `other` before this list takes it, so an owning source gives up the item
    // before Add re-owns it.
    other.Extract(item);
    Add(item);
    ++moved;
  }
  return moved;
}

bool THalvernDataList::Import(const THalvernDataList& other) {
  bool created = false;
  for (THalvernDataObject* item : std::vector<THalvernDataObject*>(other.FItems)) {
    THalvernDataObject* target = Find(item->ID());
    if (target == nullptr) {
      auto fresh = NewObjectLike(*item, nullptr);
      // The copy keeps the source's GUID, so a later Import matches it and assigns to it instead
      // of creating another copy.
      fresh->ChangeID(item->ID());
      target = fresh.release();
      Add(target);
      created = true;
    }
    // Both a found target and a fresh one receive the source item's content.
    target->Assign(item);
  }
  return created;
}

bool THalvernDataList::Contains(const THalvernDataObject* item) const {
  return item != nullptr && Contains(item->ID());
}

bool THalvernDataList::ContainsAll(const THalvernDataList& other) const {
  return std::all_of(other.FItems.begin(), other.FItems.end(),
                     [&](const THalvernDataObject* item) { return Contains(item); });
}

int32_t THalvernDataList::IndexOf(const THalvernDataObject* item) const {
  // This matches by pointer identity, whereas the GUID overload also skips null slots.
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

int32_t THalvernDataList::IndexOf(const TGUID& id) const {
  const auto it = std::find_if(FItems.begin(), FItems.end(), [&](const THalvernDataObject* item) {
    return item != nullptr && item->ID() == id;
  });
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

THalvernDataObject* THalvernDataList::Find(const TGUID& id) const {
  const int32_t index = IndexOf(id);
  return index >= 0 ? FItems[static_cast<size_t>(index)] : nullptr;
}

void THalvernDataList::Pack() {
  // Null slots are removed without logging or hooks.
  std::erase(FItems, nullptr);
}

const THalvernClass* THalvernDataList::GetCommonItemBaseClass() const {
  // No item is inspected: any non-empty list reports the base data-object class.
  return FItems.empty() ? nullptr : &THalvernDataObject::StaticClass();
}

// --- for readers -----------------------------------------------------------------------

void THalvernDataList::AddLoaded(THalvernDataObject* item) {
  if (item == nullptr) return;
  // An owning list holds only items it owns, so the scan for a duplicate is
  // needed only for those; a load of many items stays linear.
  const bool may_hold = !FItemOwner || item->Owner() == this;
  if (may_hold && IndexOf(item) >= 0) return;
  if (FItemOwner) {
    // One owner per object, and never an ancestor of its own list.
    auto* holder = dynamic_cast<THalvernDataList*>(item->Owner());
    if (holder != nullptr && holder != this && holder->ItemOwner() && holder->IndexOf(item) >= 0) {
      throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    }
    for (const THalvernDataAbstractObject* up = this; up != nullptr; up = up->Owner()) {
      if (up == item) throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    }
    item->SetOwner(this);
    // Once owned, the item is taken out of the storage's loose objects.
    if (THalvernDataStorage* storage = Storage()) storage->ReleaseLoose(item);
  }
  FItems.push_back(item);
}

void THalvernDataList::ClearLoaded() {
  std::vector<THalvernDataObject*> items;
  // The vector is emptied before any item is freed, so code run during freeing sees an empty list.
  // Items are freed from last to first.
  items.swap(FItems);
  for (auto it = items.rbegin(); it != items.rend(); ++it) FreeItem(*it);
}

void THalvernDataList::RemoveLoaded(THalvernDataObject* item) {
  // Every occurrence of the pointer is removed, and none is freed.
  std::erase(FItems, item);
}

void THalvernDataList::SetItem(int32_t index, THalvernDataObject* item) {
  CheckIndex(index, Count());
  // The old pointer is overwritten without being freed or logged, and the new item is not
  // re-owned.
  FItems[static_cast<size_t>(index)] = item;
}

THalvernDataObject* THalvernDataList::GetItem(int32_t index) const {
  CheckIndex(index, Count());
  return FItems[static_cast<size_t>(index)];
}

std::string THalvernDataList::GetDisplayName() const {
  // A free-standing list, or one owned directly by the storage, shows only its own name; any other
  // list adds its owner's display name.
  if (Owner() == nullptr || dynamic_cast<THalvernDataStorage*>(Owner()) != nullptr) {
    return ListDisplayName();
  }
  return HalvernBuiltInFormat("%s von %s", {ListDisplayName(), Owner()->DisplayName()});
}

void THalvernDataList::Assign(const THalvernObject* source) {
  const auto* other = dynamic_cast<const THalvernDataList*>(source);
  if (other == nullptr) {
    THalvernDataAbstractObject::Assign(source);
    return;
  }
  if (other == this) return;
  // Clear logs a clearance and frees owned items before the new content arrives.
  Clear();
  for (THalvernDataObject* item : std::vector<THalvernDataObject*>(other->FItems)) {
    if (!FItemOwner) {
      Add(item);
      continue;
    }
    // Each copy is made with the storage as its owner, and the storage keeps it loose until Add's
    // TakeItem re-owns it.
    auto copy = NewObjectLike(*item, Storage());
    THalvernDataObject* target = copy.get();
    if (THalvernDataStorage* storage = Storage()) {
      storage->KeepLoose(std::move(copy));
    } else {
      // Without a storage, the raw pointer goes straight to the list, which then owns it.
      copy.release();
    }
    Add(target);
    // The content is copied only after the copy is in the list.
    target->Assign(item);
  }
}

void THalvernDataList::AfterPlayback(int, THalvernDataObject*) {}
void THalvernDataList::BeforePlayback(int, THalvernDataObject*) {}

void THalvernDataList::BeforeDestruction() {
  // A repeated call returns at once; the base call marks the list as destroying.
  if (Destroying()) return;
  THalvernDataAbstractObject::BeforeDestruction();
  // The list's items are freed only after the base has unregistered the list and dropped its own
  // lists.
  ClearLoaded();
}
