/*
 * Implements array and linked lists on top of an abstract list that owns sorting, duplicate
 * handling, searching and moving. The abstract list reaches items only through GetItem, Insert,
 * Delete, Exchange and list iterators, so each concrete list supplies just those primitives. The
 * sequenced list builds all positional access from iterators, and the linked list overrides the
 * costly ones with direct node walks. Iterators keep a position between items plus the item last
 * returned, which Remove and Set act on. Sorted lists rely on FindSorted giving an insertion index
 * that Add then passes to Insert.
 */
#include "foundation/HalvernLists.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernProperties.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernAbstractList, THalvernAbstractCollection)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernAbstractSequencedList, THalvernAbstractList)
HALVERN_DEFINE_CLASS(THalvernArrayList, THalvernAbstractList)
HALVERN_DEFINE_CLASS(THalvernLinkedList, THalvernAbstractSequencedList)

// --- THalvernAbstractList ------------------------------------------------------------

const THalvernPropertyList& THalvernAbstractList::Properties() {
  // Built once and chained to the collection's properties, so a list publishes the base properties
  // followed by Duplicates and Sorted.
  static const THalvernPropertyList list(
      THalvernAbstractCollection::Properties(),
      {HalvernProperty::Enumeration<THalvernAbstractList>(
           "Duplicates", &THalvernAbstractList::Duplicates, &THalvernAbstractList::SetDuplicates,
           {"dupIgnore", "dupAccept", "dupError"}),
       HalvernProperty::Boolean<THalvernAbstractList>("Sorted", &THalvernAbstractList::Sorted,
                                                      &THalvernAbstractList::SetSorted)});
  return list;
}

// Callers pass Count as the limit for existing items and Count + 1 for insertion positions, so
// Count itself is valid only for inserting.
void THalvernAbstractList::CheckIndex(int32_t index, int32_t limit) {
  if (index < 0 || index >= limit) {
    throw EHalvernCollectionError("Listenindex überschreitet das Maximum (" +
                                  std::to_string(index) + ")");
  }
}

// Only the switch from unsorted to sorted sorts; setting true twice does not sort again.
void THalvernAbstractList::SetSorted(bool value) {
  if (value && !FSorted) Sort();
  FSorted = value;
}

THalvernObject* THalvernAbstractList::First() const {
  return IsEmpty() ? nullptr : GetItem(0);
}

THalvernObject* THalvernAbstractList::Last() const {
  return IsEmpty() ? nullptr : GetItem(Count() - 1);
}

int32_t THalvernAbstractList::CompareItems(const THalvernObject* item1,
                                           const THalvernObject* item2) const {
  if (OnCompare) {
    int32_t result = 0;
    OnCompare(this, item1, item2, result);
    return result;
  }
  // Without OnCompare, two nullptr items compare equal and a nullptr sorts before any object.
  if (item1 == nullptr || item2 == nullptr) {
    if (item1 == item2) return 0;
    return item1 == nullptr ? -1 : 1;
  }
  return item1->Compare(item2);
}

bool THalvernAbstractList::FindSorted(const THalvernObject* item, int32_t& index) const {
  bool found = false;
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  while (lo <= hi) {
    // Written as lo + (hi - lo) / 2 so that lo + hi cannot overflow.
    const int32_t middle = lo + (hi - lo) / 2;
    const int32_t result = CompareItems(GetItem(middle), item);
    if (result < 0) {
      lo = middle + 1;
    } else {
      hi = middle - 1;
      if (result == 0) {
        found = true;
        // For [1, 3, 3, 5] and item 3: with dupAccept the search keeps going left and ends at
        // index 1, before the equal ones; otherwise lo = middle = 1 exceeds hi = 0, so the loop
        // stops at the first equal item found.
        if (FDuplicates != dupAccept) lo = middle;
      }
    }
  }
  // Without a match this is the insertion point: for item 4 in [1, 3, 3, 5], lo climbs to 3, the
  // position of 5.
  index = lo;
  return found;
}

bool THalvernAbstractList::Add(THalvernObject* item) {
  int32_t index = 0;
  return Add(item, index);
}

bool THalvernAbstractList::Add(THalvernObject* item, int32_t& index) {
  // Unsorted lists always append; Sorted decides whether FindSorted picks the position.
  if (!FSorted) {
    index = Count();
  } else if (FindSorted(item, index)) {
    // The item is not inserted here and stays the caller's; `index` still points at the equal
    // item.
    if (FDuplicates == dupIgnore) return false;
    if (FDuplicates == dupError) {
      throw EHalvernCollectionError("Keine Duplikate in der Liste erlaubt.");
    }
  }
  // Insert is not sorted itself, so the sorted position has to come from FindSorted above.
  Insert(index, item);
  return true;
}

THalvernObject* THalvernAbstractList::Remove(const THalvernObject* item, bool free_object) {
  // Only the first equal item is removed.
  const int32_t index = IndexOf(item);
  return index == -1 ? nullptr : Delete(index, free_object);
}

void THalvernAbstractList::Pack() {
  for (auto it = CreateListIterator(0); it->HasNext();) {
    // Remove(false) drops the empty slot without deleting anything; the iterator adjusts its own
    // position.
    if (it->Next() == nullptr) it->Remove(false);
  }
}

int32_t THalvernAbstractList::IndexOf(const THalvernObject* item) const {
  // The walk only reads; iterators are not const because they can also change the list.
  auto it = const_cast<THalvernAbstractList*>(this)->CreateListIterator(0);
  for (int32_t index = 0; it->HasNext(); ++index) {
    if (halvern_detail::ItemsEqual(item, it->Next())) return index;
  }
  return -1;
}

int32_t THalvernAbstractList::LastIndexOf(const THalvernObject* item) const {
  // Positioned after the last item, so the first Previous returns index Count - 1.
  auto it = const_cast<THalvernAbstractList*>(this)->CreateListIterator(Count());
  for (int32_t index = Count() - 1; it->HasPrevious(); --index) {
    if (halvern_detail::ItemsEqual(item, it->Previous())) return index;
  }
  return -1;
}

void THalvernAbstractList::InsertAll(int32_t index, THalvernAbstractCollection* other) {
  // The index is checked even when `other` is nullptr.
  CheckIndex(index, Count() + 1);
  if (other == nullptr) return;
  // Each item goes in straight after the previous one, keeping the source order; Insert ignores
  // Sorted, so a sorted list can lose its order here.
  for (THalvernObject* item : other->Snapshot()) Insert(index++, item);
}

void THalvernAbstractList::Move(int32_t cur_index, int32_t new_index) {
  const int32_t count = Count();
  CheckIndex(cur_index, count);
  // `new_index` may equal Count, which means adding the item again rather than placing it.
  CheckIndex(new_index, count + 1);
  if (cur_index == new_index) return;
  // Taken out without freeing so the same object can be reinserted.
  THalvernObject* item = Delete(cur_index, false);
  // The index applies to the list after the removal: [A, B, C] with Move(0, 2) gives [B, C, A].
  if (new_index < count) {
    Insert(new_index, item);
    return;
  }
  // A sorted list may refuse the item again (an equal one was inserted
  // unsorted); it goes back to where it was rather than getting lost.
  bool added = false;
  try {
    added = Add(item);
  } catch (...) {
    Insert(cur_index, item);
    throw;
  }
  if (!added) Insert(cur_index, item);
}

void THalvernAbstractList::Sort() {
  if (Count() > 1) QuickSort(0, Count() - 1);
}

void THalvernAbstractList::QuickSort(int32_t left, int32_t right) {
  // The scans are bounded by the range so that a comparison that is not a
  // consistent order cannot run them off the list. The smaller part is
  // sorted recursively and the larger one in the loop, which bounds the
  // recursion depth.
  while (left < right) {
    int32_t i = left;
    int32_t j = right;
    // Holds the index of the pivot item, not a copy of it, so it must follow the item when
    // Exchange moves it.
    int32_t pivot = left + (right - left) / 2;
    do {
      while (i < right && CompareItems(GetItem(i), GetItem(pivot)) < 0) ++i;
      while (j > left && CompareItems(GetItem(j), GetItem(pivot)) > 0) --j;
      if (i <= j) {
        if (i != j) Exchange(i, j);
        // If the pivot item was one of the two exchanged, its index moves to the other side.
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Once the scans cross, left ... j and i ... right are the parts still to sort.
    if (j - left < right - i) {
      if (left < j) QuickSort(left, j);
      left = i;
    } else {
      if (i < right) QuickSort(i, right);
      right = j;
    }
  }
}

void THalvernAbstractList::Assign(const THalvernObject* source) {
  const auto* other = dynamic_cast<const THalvernAbstractList*>(source);
  // The copies are new objects, so only an owning list may take them.
  if (other == nullptr || !ItemOwner()) throw EHalvernAssignError();
  // Assigning a list to itself would clear the very items it is about to copy.
  if (other == this) return;
  Clear();
  for (THalvernObject* item : const_cast<THalvernAbstractList*>(other)->Snapshot()) {
    if (item == nullptr) {
      // Empty slots are kept, so the copy has the same count and order.
      Add(nullptr);
      continue;
    }
    const THalvernClass& item_class = item->ClassType();
    if (!item_class.InheritsFrom(THalvernPersistent::StaticClass()) ||
        item_class.Factory == nullptr) {
      throw EHalvernAssignError();
    }
    std::unique_ptr<THalvernPersistent> copy = item_class.Create();
    copy->Assign(item);
    // The copy belongs to the list only after a successful Add; when a dupIgnore list refuses it,
    // or Add throws under dupError, the unique_ptr frees it.
    if (Add(copy.get())) copy.release();
  }
}

// --- THalvernAbstractSequencedList -------------------------------------------------

THalvernObject* THalvernAbstractSequencedList::GetItem(int32_t index) const {
  CheckIndex(index, Count());
  // Positions a fresh iterator before `index` on every call, so each access walks afresh.
  return const_cast<THalvernAbstractSequencedList*>(this)->CreateListIterator(index)->Next();
}

THalvernObject* THalvernAbstractSequencedList::Delete(int32_t index, bool free_object) {
  CheckIndex(index, Count());
  auto it = CreateListIterator(index);
  // Next makes the item current, which Remove requires.
  it->Next();
  return it->Remove(free_object);
}

void THalvernAbstractSequencedList::Exchange(int32_t first_index, int32_t second_index) {
  CheckIndex(first_index, Count());
  CheckIndex(second_index, Count());
  if (first_index == second_index) return;
  auto first = CreateListIterator(first_index);
  auto second = CreateListIterator(second_index);
  THalvernObject* first_item = first->Next();
  THalvernObject* second_item = second->Next();
  // Each iterator still has its own item current after the two Next calls, so the two Sets swap
  // the items in place.
  first->Set(second_item);
  second->Set(first_item);
}

void THalvernAbstractSequencedList::Insert(int32_t index, THalvernObject* item) {
  CreateListIterator(index)->Insert(item);
}

// --- THalvernArrayList -----------------------------------------------------------------

class THalvernArrayList::TListIterator : public THalvernListIterator {
 public:
  // FNextIndex is the position between items; FLastIndex is the item last returned, or -1 when
  // there is none.
  TListIterator(THalvernArrayList& list, int32_t index) : FList(list), FNextIndex(index) {}

  bool HasNext() override { return FNextIndex < FList.FCount; }
  THalvernObject* Next() override {
    if (!HasNext()) throw EHalvernCollectionError(kHalvernNoMoreItems);
    FLastIndex = FNextIndex++;
    return FList.FItems[FLastIndex];
  }
  bool HasPrevious() override { return FNextIndex > 0; }
  THalvernObject* Previous() override {
    if (!HasPrevious()) throw EHalvernCollectionError(kHalvernNoMoreItems);
    FLastIndex = --FNextIndex;
    return FList.FItems[FLastIndex];
  }
  int32_t NextIndex() const override { return FNextIndex; }

  THalvernObject* Remove(bool free_object) override {
    CheckCurrent();
    THalvernObject* item = FList.Delete(FLastIndex, free_object);
    // After Next the removed item lies before the position, so the position moves back; after
    // Previous, FLastIndex equals FNextIndex and the position stays.
    if (FLastIndex < FNextIndex) --FNextIndex;
    FLastIndex = -1;
    return item;
  }
  THalvernObject* Set(THalvernObject* item) override {
    CheckCurrent();
    // Unlike SetItem, nothing is freed; the replaced item goes back to the caller.
    return std::exchange(FList.FItems[FLastIndex], item);
  }
  void Insert(THalvernObject* item) override {
    // Inserted before the position, which then moves past it, so the next Next returns what it
    // would have returned before.
    FList.Insert(FNextIndex++, item);
    FLastIndex = -1;
  }

 private:
  void CheckCurrent() const {
    // The list may have shrunk behind the iterator's back.
    if (FLastIndex < 0 || FLastIndex >= FList.FCount) {
      throw EHalvernCollectionError(kHalvernNoCurrentItem);
    }
  }

  THalvernArrayList& FList;
  int32_t FNextIndex;
  int32_t FLastIndex = -1;
};

THalvernArrayList::~THalvernArrayList() {
  Clear();
}

void THalvernArrayList::SetCapacity(int32_t new_capacity) {
  // FCount is never negative, so a negative capacity is rejected here too.
  if (new_capacity < FCount || new_capacity > kHalvernMaxListCapacity) {
    throw EHalvernCollectionError("Kapazität der Liste ist erschöpft (" +
                                  std::to_string(new_capacity) + ")");
  }
  if (new_capacity == FCapacity) return;
  std::unique_ptr<THalvernObject*[]> items;
  // Capacity 0 leaves FItems empty, releasing the array.
  if (new_capacity > 0) {
    items = std::make_unique<THalvernObject*[]>(static_cast<size_t>(new_capacity));
    std::copy(FItems.get(), FItems.get() + FCount, items.get());
  }
  FItems = std::move(items);
  FCapacity = new_capacity;
}

void THalvernArrayList::Grow() {
  // Growing from 0 gives 4, 8, 12, 28, 44, 60, 76, then 95, since a quarter of 76 is 19.
  int32_t delta = 4;
  if (FCapacity > 64) {
    delta = FCapacity / 4;
  } else if (FCapacity > 8) {
    delta = 16;
  }
  SetCapacity(FCapacity + delta);
}

void THalvernArrayList::Clear(bool free_objects) {
  while (FCount > 0) {
    // The count drops before each delete, so it covers only the items not yet released.
    THalvernObject* item = FItems[--FCount];
    if (free_objects) delete item;
  }
  SetCapacity(0);
}

void THalvernArrayList::Pack() {
  THalvernObject** const first = FItems.get();
  // std::remove keeps the order of the rest: [A, nullptr, B] becomes [A, B] with count 2, and the
  // vacated tail is set to nullptr.
  THalvernObject** const last = std::remove(first, first + FCount, nullptr);
  std::fill(last, first + FCount, nullptr);
  FCount = static_cast<int32_t>(last - first);
}

THalvernObject* THalvernArrayList::GetItem(int32_t index) const {
  CheckIndex(index, FCount);
  return FItems[index];
}

void THalvernArrayList::SetItem(int32_t index, THalvernObject* item) {
  CheckIndex(index, FCount);
  THalvernObject* replaced = std::exchange(FItems[index], item);
  // Replacing an item with itself must not delete it.
  if (ItemOwner() && replaced != item) delete replaced;
}

std::unique_ptr<THalvernListIterator> THalvernArrayList::CreateListIterator(int32_t index) {
  // Count + 1 is allowed so that an iterator can start after the last item.
  CheckIndex(index, FCount + 1);
  return std::make_unique<TListIterator>(*this, index);
}

THalvernObject* THalvernArrayList::Delete(int32_t index, bool free_object) {
  CheckIndex(index, FCount);
  THalvernObject* item = FItems[index];
  // Shifts the tail left by one and clears the slot it frees, so slots beyond FCount stay nullptr.
  std::copy(FItems.get() + index + 1, FItems.get() + FCount, FItems.get() + index);
  FItems[--FCount] = nullptr;
  if (!free_object) return item;
  delete item;
  return nullptr;
}

void THalvernArrayList::Exchange(int32_t first_index, int32_t second_index) {
  CheckIndex(first_index, FCount);
  CheckIndex(second_index, FCount);
  std::swap(FItems[first_index], FItems[second_index]);
}

void THalvernArrayList::Insert(int32_t index, THalvernObject* item) {
  CheckIndex(index, FCount + 1);
  // The array is full, so it grows before the shift that needs one more slot.
  if (FCount == FCapacity) Grow();
  // Copied back to front, because source and target overlap.
  std::copy_backward(FItems.get() + index, FItems.get() + FCount, FItems.get() + FCount + 1);
  FItems[index] = item;
  ++FCount;
}

// --- THalvernLinkedList -------------------------------------------------------------------

class THalvernLinkedList::TListIterator : public THalvernListIterator {
 public:
  // FNext is the node whose item Next returns, or the header at the end; FLast is the node last
  // returned, or nullptr.
  TListIterator(THalvernLinkedList& list, TNode* next, int32_t index)
      : FList(list), FNext(next), FNextIndex(index) {}

  // The end is found from the index rather than by reaching the header.
  bool HasNext() override { return FNextIndex < FList.FCount; }
  THalvernObject* Next() override {
    if (!HasNext()) throw EHalvernCollectionError(kHalvernNoMoreItems);
    FLast = FNext;
    FNext = FNext->Next;
    ++FNextIndex;
    return FLast->Item;
  }
  bool HasPrevious() override { return FNextIndex > 0; }
  THalvernObject* Previous() override {
    if (!HasPrevious()) throw EHalvernCollectionError(kHalvernNoMoreItems);
    // After Previous, FLast and FNext are the same node, which Remove uses to tell the two
    // directions apart.
    FNext = FNext->Previous;
    FLast = FNext;
    --FNextIndex;
    return FLast->Item;
  }
  int32_t NextIndex() const override { return FNextIndex; }

  THalvernObject* Remove(bool free_object) override {
    CheckCurrent();
    // After Previous the position moves on to the node following the removed one and the index
    // stays; after Next only the index drops.
    if (FLast == FNext) {
      FNext = FNext->Next;  // after Previous
    } else {
      --FNextIndex;  // after Next
    }
    THalvernObject* item = FList.Unlink(std::exchange(FLast, nullptr));
    if (!free_object) return item;
    delete item;
    return nullptr;
  }
  THalvernObject* Set(THalvernObject* item) override {
    CheckCurrent();
    return std::exchange(FLast->Item, item);
  }
  void Insert(THalvernObject* item) override {
    // Linked before FNext, so the new item lies before the position.
    FList.Link(item, FNext);
    ++FNextIndex;
    FLast = nullptr;
  }

 private:
  void CheckCurrent() const {
    if (FLast == nullptr) throw EHalvernCollectionError(kHalvernNoCurrentItem);
  }

  THalvernLinkedList& FList;
  TNode* FNext;
  int32_t FNextIndex;
  TNode* FLast = nullptr;
};

THalvernLinkedList::THalvernLinkedList(bool is_item_owner)
    : THalvernAbstractSequencedList(is_item_owner) {
  // An empty list is a header that points to itself, so Link and Unlink never need to check for
  // null neighbours.
  FHeader.Next = &FHeader;
  FHeader.Previous = &FHeader;
}

THalvernLinkedList::~THalvernLinkedList() {
  Clear();
}

void THalvernLinkedList::Clear(bool free_objects) {
  while (FCount > 0) {
    // Removes from the tail, always the node before the header.
    THalvernObject* item = Unlink(FHeader.Previous);
    if (free_objects) delete item;
  }
}

void THalvernLinkedList::Pack() {
  for (TNode* node = FHeader.Next; node != &FHeader;) {
    // Saved first, because Unlink deletes the node.
    TNode* next = node->Next;
    if (node->Item == nullptr) Unlink(node);
    node = next;
  }
}

std::unique_ptr<THalvernListIterator> THalvernLinkedList::CreateListIterator(int32_t index) {
  CheckIndex(index, FCount + 1);
  // NodeAt(Count) returns the header, which marks the end for a new iterator.
  return std::make_unique<TListIterator>(*this, NodeAt(index), index);
}

THalvernObject* THalvernLinkedList::GetItem(int32_t index) const {
  CheckIndex(index, FCount);
  return const_cast<THalvernLinkedList*>(this)->NodeAt(index)->Item;
}

THalvernObject* THalvernLinkedList::Delete(int32_t index, bool free_object) {
  CheckIndex(index, FCount);
  THalvernObject* item = Unlink(NodeAt(index));
  if (!free_object) return item;
  delete item;
  return nullptr;
}

void THalvernLinkedList::Insert(int32_t index, THalvernObject* item) {
  CheckIndex(index, FCount + 1);
  Link(item, NodeAt(index));
}

THalvernLinkedList::TNode* THalvernLinkedList::NodeAt(int32_t index) {
  TNode* node = &FHeader;
  // With FCount 5, index 1 takes two steps forward from the header, index 3 two steps back, and
  // index 5 none, yielding the header.
  if (index < FCount / 2) {
    for (int32_t i = -1; i < index; ++i) node = node->Next;
  } else {
    for (int32_t i = FCount; i > index; --i) node = node->Previous;
  }
  return node;
}

void THalvernLinkedList::Link(THalvernObject* item, TNode* before) {
  // The fields are set in order Item, Next, Previous: the new node sits between `before` and its
  // former predecessor.
  auto* node = new TNode{item, before, before->Previous};
  before->Previous->Next = node;
  before->Previous = node;
  ++FCount;
}

THalvernObject* THalvernLinkedList::Unlink(TNode* node) {
  node->Previous->Next = node->Next;
  node->Next->Previous = node->Previous;
  THalvernObject* item = node->Item;
  delete node;
  --FCount;
  return item;
}
