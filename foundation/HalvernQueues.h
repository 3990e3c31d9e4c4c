// THalvernQueue (first in, first out) and THalvernStack (last in, first
// out) over an owned linked list.
//
// Both own their items when ItemOwner is set (the default). Pop hands the
// item to the caller, who then owns it if the queue or stack did. Both
// stream as the fields of their inner list.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/HalvernLists.h"

class THalvernQueue : public THalvernPersistent {
  HALVERN_CLASS(THalvernQueue)
 public:
  explicit THalvernQueue(bool is_item_owner = true);
  ~THalvernQueue() override;

  bool ItemOwner() const { return FList->ItemOwner(); }
  void SetItemOwner(bool value) { FList->SetItemOwner(value); }
  int32_t Size() const { return FList->Count(); }

  // Appends; returns `object`, which the queue owns if it is an owner.
  THalvernObject* Push(THalvernObject* object);
  // Removes the oldest item and hands it to the caller; nullptr when empty.
  THalvernObject* Pop();
  // The oldest item, left in the queue; nullptr when empty.
  THalvernObject* Peek() const { return FList->First(); }
  // Moves the oldest item to the end and returns it (still in the queue).
  THalvernObject* Next();
  // As the list's Remove: the first item `object` Equals.
  THalvernObject* Remove(const THalvernObject* object, bool free_object) {
    return FList->Remove(object, free_object);
  }
  // Frees the items when the queue owns them.
  void Clear() { FList->Clear(); }

  // The inner list's fields. Whatever order a stream asks for, the inner
  // list stays unsorted.
  void WriteFields(THalvernObjectWriter& writer) override { FList->WriteFields(writer); }
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  std::unique_ptr<THalvernLinkedList> FList;
};

class THalvernStack : public THalvernPersistent {
  HALVERN_CLASS(THalvernStack)
 public:
  explicit THalvernStack(bool is_item_owner = true);
  ~THalvernStack() override;

  bool ItemOwner() const { return FList->ItemOwner(); }
  void SetItemOwner(bool value) { FList->SetItemOwner(value); }
  int32_t Size() const { return FList->Count(); }

  // Puts `object` on top and returns it; the stack owns it if it is an owner.
  THalvernObject* Push(THalvernObject* object);
  // Removes the top item and hands it to the caller; nullptr when empty.
  THalvernObject* Pop();
  // The top item, left on the stack; nullptr when empty.
  THalvernObject* Peek() const { return FList->Last(); }
  // As the list's Remove: the first item (from the bottom) `object` Equals.
  THalvernObject* Remove(const THalvernObject* object, bool free_object) {
    return FList->Remove(object, free_object);
  }
  // Frees the items when the stack owns them.
  void Clear() { FList->Clear(); }

  // The inner list's fields, bottom first; the inner list stays unsorted.
  void WriteFields(THalvernObjectWriter& writer) override { FList->WriteFields(writer); }
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  // The top of the stack is the end of the list.
  std::unique_ptr<THalvernLinkedList> FList;
};
