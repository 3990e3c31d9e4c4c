// The hash set: identity on Add and Remove, equality on Contains, bucket
// sizing and growth, ownership and iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernLists.h"
#include "foundation/HalvernSets.h"
#include "support/NamedItem.h"

namespace {

using TItem = TNamedItem;

class SetHash : public testing::Test {
 protected:
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0) << "an item leaked or was freed twice"; }
};

TEST_F(SetHash, BucketCountIsTheNextPowerOfTwo) {
  struct Case {
    int32_t capacity;
    double load_factor;
    int32_t buckets;
    int32_t threshold;
  };
  // Buckets round the capacity up to a power of two, and the threshold is buckets times load
  // factor cut down: 17 gives 32 and 24, 0 gives 1 bucket and 0.75 cut to 0, and 1000 at 1.5 gives
  // 1024 and 1536.
  const Case cases[] = {
      {16, 0.75, 16, 12}, {10, 0.75, 16, 12}, {17, 0.75, 32, 24},
      {0, 0.75, 1, 0},    {1, 0.5, 1, 0},     {1000, 1.5, 1024, 1536},
  };
  for (const Case& c : cases) {
    THalvernHashSet set(c.capacity, c.load_factor);
    EXPECT_EQ(set.BucketCount(), c.buckets) << c.capacity;
    EXPECT_EQ(set.Threshold(), c.threshold) << c.capacity;
  }
  THalvernHashSet defaults;
  EXPECT_EQ(defaults.BucketCount(), 16);
  EXPECT_EQ(defaults.LoadFactor(), 0.75);
}

TEST_F(SetHash, ConstructorRefusesBadParameters) {
  EXPECT_EQ(MessageOf([] { THalvernHashSet set(-1); }),
            "InitialCapacity muss größer oder gleich 0 sein.");
  // NaN fails every ordered comparison, so it is listed to be refused like zero and negatives.
  for (double load_factor : {0.0, -0.5, std::nan("")}) {
    EXPECT_EQ(MessageOf([&] { THalvernHashSet set(16, load_factor); }),
              "LoadFactor muss größer 0 sein.")
        << load_factor;
  }
  EXPECT_THROW(THalvernHashSet(-1), EHalvernCollectionError);
}

TEST_F(SetHash, TheTwelfthItemDoublesTheBuckets) {
  // Capacity 10 gives 16 buckets and threshold 12: eleven items stay below it, the twelfth doubles
  // the buckets to 32, and the loop below checks that each item is still found after the move.
  THalvernHashSet set(10);
  for (int i = 0; i < 11; ++i) set.Add(new TItem(std::to_string(i)));
  EXPECT_EQ(set.BucketCount(), 16);
  set.Add(new TItem("11"));
  EXPECT_EQ(set.BucketCount(), 32);
  EXPECT_EQ(set.Threshold(), 24);
  EXPECT_EQ(set.Count(), 12);
  for (int i = 0; i < 12; ++i) {
    const TItem probe(std::to_string(i));
    EXPECT_TRUE(set.Contains(&probe)) << i;
  }
}

TEST_F(SetHash, AddIsByIdentityAndContainsByEquality) {
  THalvernHashSet set;
  auto* a = new TItem("A");
  // Add goes by pointer, so the same object is refused but an equal one is added; Contains goes by
  // equality and finds a third equal object.
  EXPECT_TRUE(set.Add(a));
  EXPECT_FALSE(set.Add(a)) << "the same object again";
  auto* equal_a = new TItem("A");
  EXPECT_TRUE(set.Add(equal_a)) << "a distinct object equal to A";
  EXPECT_EQ(set.Count(), 2);
  const TItem third("A");
  EXPECT_TRUE(set.Contains(&third));
  const TItem other("B");
  EXPECT_FALSE(set.Contains(&other));
  EXPECT_FALSE(set.Add(nullptr));
  EXPECT_FALSE(set.Contains(nullptr));
}

TEST_F(SetHash, RemoveTakesOutThatVeryObject) {
  THalvernHashSet set;
  auto* a = new TItem("A");
  set.Add(a);
  const TItem equal("A");
  // Remove goes by pointer: the equal probe takes nothing out, false hands a back unfreed, and
  // true, after a is added again, deletes it.
  EXPECT_EQ(set.Remove(&equal, true), nullptr);
  EXPECT_EQ(set.Count(), 1) << "an equal object is not the item";
  std::unique_ptr<THalvernObject> removed(set.Remove(a, false));
  EXPECT_EQ(removed.get(), a);
  EXPECT_TRUE(set.IsEmpty());
  set.Add(removed.release());
  EXPECT_EQ(set.Remove(a, true), nullptr);
  EXPECT_EQ(TItem::Live, 1);  // the probe
  EXPECT_EQ(set.Remove(nullptr, true), nullptr);
}

TEST_F(SetHash, ItemsWithTheSameHashAllStayReachable) {
  // Forty items of one name in a set of few buckets must all stay distinct entries; removing every
  // second one with true frees twenty.
  THalvernHashSet set(4);
  std::vector<TItem*> items;
  for (int i = 0; i < 40; ++i) {
    items.push_back(new TItem("same"));
    set.Add(items.back());
  }
  EXPECT_EQ(set.Count(), 40);
  for (TItem* item : items) EXPECT_FALSE(set.Add(item));
  for (int i = 0; i < 40; i += 2) EXPECT_EQ(set.Remove(items[i], true), nullptr);
  EXPECT_EQ(set.Count(), 20);
  EXPECT_EQ(TItem::Live, 20);
}

TEST_F(SetHash, OwnershipDecidesWhatClearAndDestructionFree) {
  {
    // A default set owns its items: Clear frees the five, and the item added afterwards is freed
    // when the set is destroyed.
    THalvernHashSet set;
    for (int i = 0; i < 5; ++i) set.Add(new TItem(std::to_string(i)));
    set.Clear();
    EXPECT_EQ(TItem::Live, 0);
    set.Add(new TItem("kept until the set goes"));
  }
  EXPECT_EQ(TItem::Live, 0);

  TItem a("a");
  {
    THalvernHashSet references;
    references.SetItemOwner(false);
    references.Add(&a);
    references.Clear();
    references.Add(&a);
  }
  EXPECT_EQ(TItem::Live, 1);
}

TEST_F(SetHash, IteratorVisitsEveryItemOnceAndRemoves) {
  // Capacity 2 with fifty items forces repeated growth; the ten one-character names 0 to 9 are
  // removed through the iterator and freed, leaving forty.
  THalvernHashSet set(2);
  for (int i = 0; i < 50; ++i) set.Add(new TItem(std::to_string(i)));
  std::set<std::string> seen;
  for (auto it = set.CreateIterator(); it->HasNext();) {
    auto* item = static_cast<TItem*>(it->Next());
    EXPECT_TRUE(seen.insert(item->Name()).second) << item->Name();
    if (item->Name().size() == 1) {
      EXPECT_EQ(it->Remove(true), nullptr);
    }
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(set.Count(), 40);
  EXPECT_EQ(TItem::Live, 40);
  auto it = set.CreateIterator();
  // A fresh iterator has returned nothing yet, so Remove has no item to take and throws.
  EXPECT_THROW(it->Remove(false), EHalvernCollectionError);
}

TEST_F(SetHash, RetainAllFreesWhatItDrops) {
  THalvernHashSet set;
  for (const char* name : {"a", "b", "c"}) set.Add(new TItem(name));
  THalvernArrayList keep;
  keep.Add(new TItem("b"));
  // RetainAll keeps the items equal to one in the list, frees a and c and returns true for the
  // change; Live counts the set's b and the list's b.
  EXPECT_TRUE(set.RetainAll(&keep));
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(TItem::Live, 2);
  EXPECT_TRUE(set.ContainsAll(&keep));
}

}  // namespace
