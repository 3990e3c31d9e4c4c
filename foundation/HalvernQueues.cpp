#include "foundation/HalvernQueues.h"

HALVERN_DEFINE_CLASS(THalvernQueue, THalvernPersistent)
HALVERN_DEFINE_CLASS(THalvernStack, THalvernPersistent)

namespace {
// The inner list of a queue or stack is never sorted: a stream may say
// otherwise, but order is what these classes are about.
void KeepArrivalOrder(THalvernLinkedList& list) {
  list.SetSorted(false);
  list.SetDuplicates(dupAccept);
}
}  // namespace

// --- THalvernQueue -------------------------------------------------------------------

THalvernQueue::THalvernQueue(bool is_item_owner)
    : FList(std::make_unique<THalvernLinkedList>(is_item_owner)) {}

THalvernQueue::~THalvernQueue() = default;

THalvernObject* THalvernQueue::Push(THalvernObject* object) {
  // Inserted at the end rather than added, so that even an inner list that
  // a stream made sorted keeps arrival order.
  FList->Insert(FList->Count(), object);
  return object;
}

THalvernObject* THalvernQueue::Pop() {
  return FList->IsEmpty() ? nullptr : FList->Delete(0, false);
}

void THalvernQueue::ReadFields(THalvernObjectReader& reader) {
  FList->ReadFields(reader);
  KeepArrivalOrder(*FList);
}

THalvernObject* THalvernQueue::Next() {
  if (FList->IsEmpty()) return nullptr;
  THalvernObject* object = FList->Delete(0, false);
  FList->Insert(FList->Count(), object);
  return object;
}

// --- THalvernStack -------------------------------------------------------------------

THalvernStack::THalvernStack(bool is_item_owner)
    : FList(std::make_unique<THalvernLinkedList>(is_item_owner)) {}

THalvernStack::~THalvernStack() = default;

THalvernObject* THalvernStack::Push(THalvernObject* object) {
  FList->Insert(FList->Count(), object);
  return object;
}

THalvernObject* THalvernStack::Pop() {
  return FList->IsEmpty() ? nullptr : FList->Delete(FList->Count() - 1, false);
}

void THalvernStack::ReadFields(THalvernObjectReader& reader) {
  FList->ReadFields(reader);
  KeepArrivalOrder(*FList);
}
