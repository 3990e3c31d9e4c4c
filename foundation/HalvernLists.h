// Lists of objects: an array list with constant-time indexed access and a
// doubly linked list, both with an optional sorted mode.
//
// A sorted list keeps its items in the order of its comparison (OnCompare
// when set, otherwise the items' own Compare) and places each item it adds
// by binary search; Duplicates decides what happens to an item equal to one
// it holds. Ownership follows the collection base: an owning list frees the
// items it drops.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/HalvernContainers.h"

inline constexpr int32_t kHalvernMaxListCapacity = 134217727;

// An iterator that can also walk backwards and change the list at its
// position. Positions lie between items: 0 before the first, Count after the last.
class THalvernListIterator : public THalvernIterator {
 public:
  virtual bool HasPrevious() = 0;
  // The item before the position; fails with EHalvernCollectionError at the start.
  virtual THalvernObject* Previous() = 0;
  // The index of the item Next would return.
  virtual int32_t NextIndex() const = 0;
  // Replaces the item Next or Previous returned last and hands the replaced
  // item to the caller (it is never freed here).
  virtual THalvernObject* Set(THalvernObject* item) = 0;
  // Inserts before the item Next would return; the list owns it if it is an owner.
  virtual void Insert(THalvernObject* item) = 0;
};

class THalvernAbstractList : public THalvernAbstractCollection {
  HALVERN_CLASS(THalvernAbstractList)
  HALVERN_PUBLISHED_PROPERTIES()
 public:
  using THalvernAbstractCollection::THalvernAbstractCollection;

  THalvernDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(THalvernDuplicates value) { FDuplicates = value; }
  bool Sorted() const { return FSorted; }
  // Switching on sorts the list; switching off keeps the order.
  void SetSorted(bool value);
  THalvernCompareEvent OnCompare;

  // nullptr when the list is empty.
  THalvernObject* First() const;
  THalvernObject* Last() const;

  // OnCompare when set, otherwise item1's Compare; nullptr orders first.
  virtual int32_t CompareItems(const THalvernObject* item1, const THalvernObject* item2) const;
  // Binary search: whether an equal item exists, and in `index` where `item`
  // belongs (with dupAccept before the equal ones, otherwise at the equal one).
  virtual bool FindSorted(const THalvernObject* item, int32_t& index) const;
  // Fails with EHalvernCollectionError for an index outside 0 ... Count - 1.
  virtual THalvernObject* GetItem(int32_t index) const = 0;
  // An iterator positioned before `index` (0 ... Count), owned by the caller.
  virtual std::unique_ptr<THalvernListIterator> CreateListIterator(int32_t index) = 0;
  // Removes the item at `index`: freed (nullptr returned) when `free_object`
  // is set, otherwise handed to the caller.
  virtual THalvernObject* Delete(int32_t index, bool free_object) = 0;
  virtual void Exchange(int32_t first_index, int32_t second_index) = 0;
  // Inserts at `index` (0 ... Count), sorted or not; the list owns the item
  // if it is an owner.
  virtual void Insert(int32_t index, THalvernObject* item) = 0;

  // Appends (unsorted) or inserts at the sorted position. A sorted list and
  // an equal item: dupIgnore adds nothing and returns false (the caller
  // keeps the item), dupError fails with EHalvernCollectionError, dupAccept
  // inserts.
  bool Add(THalvernObject* item) override;
  // The same; `index` tells where the item went (or where its equal is).
  bool Add(THalvernObject* item, int32_t& index);
  THalvernObject* Remove(const THalvernObject* item, bool free_object) override;
  bool Contains(const THalvernObject* item) const override { return IndexOf(item) != -1; }
  void Pack() override;

  // By Equals (nullptr finds an empty slot); -1 when absent.
  int32_t IndexOf(const THalvernObject* item) const;
  int32_t LastIndexOf(const THalvernObject* item) const;
  // Inserts the items of `other` at consecutive positions from `index`.
  void InsertAll(int32_t index, THalvernAbstractCollection* other);
  // Takes the item out and puts it at `new_index`; `new_index` = Count adds
  // it again (at the end, or at its sorted place).
  void Move(int32_t cur_index, int32_t new_index);
  // Quicksort with the middle item as pivot, exchanging through Exchange.
  void Sort();

  // Replaces the content by copies of another list's items: each a new
  // object of the item's class that Assigns the item. The copies belong to
  // this list, so only an owning list takes them; a source that is no list,
  // a non-owning target or an item of a class that cannot be created
  // fails with EHalvernAssignError.
  void Assign(const THalvernObject* source) override;

 protected:
  // Fails with "Listenindex überschreitet das Maximum (%d)" unless
  // 0 <= index < limit.
  static void CheckIndex(int32_t index, int32_t limit);

 private:
  void QuickSort(int32_t left, int32_t right);

  THalvernDuplicates FDuplicates = dupAccept;
  bool FSorted = false;
};

// A list whose positions are reached by walking a list iterator: reading,
// replacing, inserting and deleting all go through CreateListIterator.
class THalvernAbstractSequencedList : public THalvernAbstractList {
  HALVERN_CLASS(THalvernAbstractSequencedList)
 public:
  using THalvernAbstractList::THalvernAbstractList;

  THalvernObject* GetItem(int32_t index) const override;
  THalvernObject* Delete(int32_t index, bool free_object) override;
  void Exchange(int32_t first_index, int32_t second_index) override;
  void Insert(int32_t index, THalvernObject* item) override;
  std::unique_ptr<THalvernIterator> CreateIterator() override { return CreateListIterator(0); }
};

class THalvernArrayList : public THalvernAbstractList {
  HALVERN_CLASS(THalvernArrayList)
 public:
  using THalvernAbstractList::THalvernAbstractList;
  ~THalvernArrayList() override;

  int32_t Count() const override { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  // Fails with EHalvernCollectionError "Kapazität der Liste ist erschöpft (%d)"
  // below Count or above kHalvernMaxListCapacity.
  void SetCapacity(int32_t new_capacity);

  // Deletes from the end and releases the array (capacity 0).
  void Clear(bool free_objects) override;
  using THalvernAbstractCollection::Clear;
  void Pack() override;
  std::unique_ptr<THalvernIterator> CreateIterator() override { return CreateListIterator(0); }

  THalvernObject* GetItem(int32_t index) const override;
  // Replaces the item at `index`; the item replaced is freed when the list
  // owns it (and it is not `item` itself).
  virtual void SetItem(int32_t index, THalvernObject* item);
  std::unique_ptr<THalvernListIterator> CreateListIterator(int32_t index) override;
  THalvernObject* Delete(int32_t index, bool free_object) override;
  void Exchange(int32_t first_index, int32_t second_index) override;
  void Insert(int32_t index, THalvernObject* item) override;

  // for (THalvernObject* item : list) ...
  THalvernObject* const* begin() const { return FItems.get(); }
  THalvernObject* const* end() const { return FItems.get() + FCount; }

 private:
  class TListIterator;

  // By a quarter above 64, by 16 above 8, else by 4.
  void Grow();

  std::unique_ptr<THalvernObject*[]> FItems;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

class THalvernLinkedList : public THalvernAbstractSequencedList {
  HALVERN_CLASS(THalvernLinkedList)
 private:
  // Circular around FHeader, which holds no item.
  struct TNode {
    THalvernObject* Item = nullptr;
    TNode* Next = nullptr;
    TNode* Previous = nullptr;
  };
  class TListIterator;

 public:
  explicit THalvernLinkedList(bool is_item_owner = true);
  ~THalvernLinkedList() override;

  int32_t Count() const override { return FCount; }
  void Clear(bool free_objects) override;
  using THalvernAbstractCollection::Clear;
  void Pack() override;
  // Positioning walks from the nearer end.
  std::unique_ptr<THalvernListIterator> CreateListIterator(int32_t index) override;
  // Positional access walks from the nearer end directly, without an iterator.
  THalvernObject* GetItem(int32_t index) const override;
  THalvernObject* Delete(int32_t index, bool free_object) override;
  void Insert(int32_t index, THalvernObject* item) override;

  // for (THalvernObject* item : list) ...
  class TItemIterator {
   public:
    explicit TItemIterator(const TNode* node) : FNode(node) {}
    THalvernObject* operator*() const { return FNode->Item; }
    TItemIterator& operator++() {
      FNode = FNode->Next;
      return *this;
    }
    bool operator==(const TItemIterator& other) const { return FNode == other.FNode; }

   private:
    const TNode* FNode;
  };
  TItemIterator begin() const { return TItemIterator(FHeader.Next); }
  TItemIterator end() const { return TItemIterator(&FHeader); }

 private:
  // The node at `index`, or the header for index = Count.
  TNode* NodeAt(int32_t index);
  // Links a new node holding `item` in front of `before`.
  void Link(THalvernObject* item, TNode* before);
  // Unlinks and deletes the node, returning its item.
  THalvernObject* Unlink(TNode* node);

  TNode FHeader;
  int32_t FCount = 0;
};
