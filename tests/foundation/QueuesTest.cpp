// The queue and the stack: order, rotation, empty behaviour and ownership.
#include <gtest/gtest.h>

#include "foundation/HalvernExceptions.h"
#include "support/NamedItem.h"

#include <memory>
#include <string>

#include "foundation/HalvernQueues.h"

namespace {

using TItem = TNamedItem;

// Pops everything, freeing each item, and tells the order.
template <class Container>
std::string PopAll(Container& container) {
  // Each popped item goes into a unique_ptr and is freed here, which relies on Pop handing
  // ownership to the caller.
  std::string order;
  while (container.Size() > 0) {
    std::unique_ptr<THalvernObject> item(container.Pop());
    order += ItemName(item.get());
  }
  return order;
}

class QueueFifo : public testing::Test {
 protected:
  // Live is shared by all items, so it is reset per test; TearDown then demands that every item
  // made in the test was freed exactly once.
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0) << "an item leaked or was freed twice"; }
};

TEST_F(QueueFifo, AnEmptyQueueYieldsNothing) {
  THalvernQueue queue;
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Peek(), nullptr);
  EXPECT_EQ(queue.Next(), nullptr);
  EXPECT_EQ(queue.Size(), 0);
}

TEST_F(QueueFifo, PopReturnsTheOldestFirst) {
  THalvernQueue queue;
  auto* a = new TItem("a");
  EXPECT_EQ(queue.Push(a), a);
  queue.Push(new TItem("b"));
  queue.Push(new TItem("c"));
  EXPECT_EQ(queue.Peek(), a);
  EXPECT_EQ(queue.Size(), 3);
  EXPECT_EQ(PopAll(queue), "abc");
}

TEST_F(QueueFifo, NextRotatesTheOldestToTheEnd) {
  THalvernQueue queue;
  for (const char* name : {"a", "b", "c"}) queue.Push(new TItem(name));
  // Next returns the oldest item and moves it to the back: a,b,c becomes b,c,a, a second Next
  // gives c,a,b, so Size stays 3 and PopAll reads cab.
  EXPECT_EQ(ItemName(queue.Next()), "a");
  EXPECT_EQ(ItemName(queue.Peek()), "b");
  EXPECT_EQ(ItemName(queue.Next()), "b");
  EXPECT_EQ(queue.Size(), 3);
  EXPECT_EQ(PopAll(queue), "cab");
}

TEST_F(QueueFifo, PopHandsOverAndClearFreesTheRest) {
  THalvernQueue queue;
  for (const char* name : {"a", "b", "c"}) queue.Push(new TItem(name));
  std::unique_ptr<THalvernObject> popped(queue.Pop());
  EXPECT_EQ(TItem::Live, 3) << "the popped item belongs to the caller now";
  // Clear frees b and c, leaving only the popped a live.
  queue.Clear();
  EXPECT_EQ(TItem::Live, 1);
  // Never popped, this item must be freed by the queue's destructor.
  queue.Push(new TItem("freed with the queue"));
}

TEST_F(QueueFifo, RemoveTakesTheFirstEqualItem) {
  THalvernQueue queue;
  for (const char* name : {"a", "b", "c"}) queue.Push(new TItem(name));
  const TItem probe("b");
  // The probe equals b but is another object; Remove with true frees the queue's b and returns
  // null, so Live counts a, c and the probe.
  EXPECT_EQ(queue.Remove(&probe, true), nullptr);
  EXPECT_EQ(TItem::Live, 3);
  EXPECT_EQ(PopAll(queue), "ac");
}

TEST_F(QueueFifo, ANonOwningQueueFreesNothing) {
  TItem a("a");
  {
    // Built with false, the queue deletes nothing, so the stack object a may be pushed twice,
    // cleared and outlive the queue.
    THalvernQueue queue(false);
    EXPECT_FALSE(queue.ItemOwner());
    queue.Push(&a);
    queue.Push(&a);
    queue.Clear();
    queue.Push(&a);
  }
  EXPECT_EQ(TItem::Live, 1);
}

class StackLifo : public testing::Test {
 protected:
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0) << "an item leaked or was freed twice"; }
};

TEST_F(StackLifo, AnEmptyStackYieldsNothing) {
  THalvernStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Peek(), nullptr);
}

TEST_F(StackLifo, PopReturnsTheNewestFirst) {
  THalvernStack stack;
  for (const char* name : {"a", "b", "c"}) stack.Push(new TItem(name));
  EXPECT_EQ(ItemName(stack.Peek()), "c");
  EXPECT_EQ(stack.Size(), 3);
  // Popping c and pushing d puts d on top, so the rest pops as d, b, a.
  std::unique_ptr<THalvernObject> top(stack.Pop());
  EXPECT_EQ(ItemName(top.get()), "c");
  stack.Push(new TItem("d"));
  EXPECT_EQ(PopAll(stack), "dba");
}

TEST_F(StackLifo, OwnershipFollowsItemOwner) {
  TItem kept("kept");
  {
    THalvernStack stack;
    stack.Push(new TItem("a"));
    stack.Push(new TItem("b"));
    const TItem probe("a");
    EXPECT_EQ(stack.Remove(&probe, true), nullptr);
    EXPECT_EQ(TItem::Live, 3);
    // From here the stack no longer owns its items, so b is popped to be freed by the test and
    // kept survives the stack's destruction.
    stack.SetItemOwner(false);
    std::unique_ptr<THalvernObject> b(stack.Pop());
    stack.Push(&kept);
  }
  EXPECT_EQ(TItem::Live, 1);
}

}  // namespace
