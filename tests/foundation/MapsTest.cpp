// The hash map: sizing and growth, replacing Put, key and item ownership,
// IgnoreEquals, the Integer/string/GUID key overloads and iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMaps.h"
#include "foundation/HalvernTypes.h"
#include "support/NamedItem.h"

namespace {

using TItem = TNamedItem;

// An item equal to nothing, not even itself.
class TStubbornItem : public TNamedItem {
 public:
  using TNamedItem::TNamedItem;
  // Always returning false means lookups that rely on Equals can never find this key, not even
  // through the same pointer.
  bool Equals(const THalvernObject*) const override { return false; }
};

// SetUp zeroes the TItem::Live counter and TearDown requires it back at zero, so each test must
// free every TItem it makes, including items that Put or Remove hand back.
class MapHash : public testing::Test {
 protected:
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0) << "an object leaked or was freed twice"; }
};

// Capacity 10 rounds up to 16 buckets with threshold 12, three quarters of 16. The count reaching
// 12 doubles the table to 32 buckets with threshold 24.
TEST_F(MapHash, CapacityTenMakesSixteenBucketsAndTheTwelfthNewKeyDoubles) {
  THalvernHashMap map(10);
  EXPECT_EQ(map.BucketCount(), 16);
  EXPECT_EQ(map.Threshold(), 12);
  for (int i = 0; i < 11; ++i) map.Put(i, new TItem(std::to_string(i)));
  // Replacing key 3 keeps the count at 11, so there is no growth yet. The old item comes back and
  // must be deleted here.
  delete map.Put(3, new TItem("3 again"));  // a known key adds no entry
  EXPECT_EQ(map.BucketCount(), 16);
  map.Put(11, new TItem("11"));
  EXPECT_EQ(map.BucketCount(), 32);
  EXPECT_EQ(map.Threshold(), 24);
  EXPECT_EQ(map.Count(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_NE(map.Get(i), nullptr) << i;
}

TEST_F(MapHash, ConstructorRefusesBadParameters) {
  // The map refuses a negative capacity, and it refuses a load factor of zero, below zero or NaN.
  EXPECT_EQ(MessageOf([] { THalvernHashMap map(-1); }),
            "InitialCapacity muss größer oder gleich 0 sein.");
  for (double load_factor : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(MessageOf([&] { THalvernHashMap map(16, load_factor); }),
              "LoadFactor muss größer 0 sein.");
  }
  // Capacity 0 itself is allowed, so the throw here comes from the load factor check alone.
  EXPECT_THROW(THalvernHashMap(0, 0.0), EHalvernMapError);
  // Default construction gives the same 16 buckets and threshold 12.
  THalvernHashMap defaults;
  EXPECT_EQ(defaults.BucketCount(), 16);
  EXPECT_EQ(defaults.Threshold(), 12);
}

TEST_F(MapHash, PutOnAKnownKeyReplacesAndHandsBackTheOldItem) {
  THalvernHashMap map;
  auto* item1 = new TItem("item1");
  auto* item2 = new TItem("item2");
  EXPECT_EQ(map.Put("x", item1), nullptr);
  // The unique_ptr takes the returned item1 so TearDown sees zero. Live 2 is item1 held here and
  // item2 in the map.
  std::unique_ptr<THalvernObject> replaced(map.Put("x", item2));
  EXPECT_EQ(replaced.get(), item1);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(map.Get("x"), item2);
  EXPECT_EQ(TItem::Live, 2);
}

TEST_F(MapHash, PutOnAKnownKeyFreesThePassedKeyAndKeepsTheStoredOne) {
  THalvernHashMap map;
  auto* stored_key = new TItem("k");
  map.Put(stored_key, new TItem("v1"));
  // Because an equal key is already stored, the map frees the new key and keeps the old one. The
  // returned v1 is deleted here.
  delete map.Put(new TItem("k"), new TItem("v2"));
  EXPECT_EQ(TItem::Live, 2) << "stored key and v2";
  auto it = map.CreateIterator();
  ASSERT_TRUE(it->HasNext());
  EXPECT_EQ(it->Next(), stored_key);
  EXPECT_EQ(ItemName(it->Item()), "v2");

  // Passing the stored key pointer itself must not free it, or the map would keep a dangling key.
  delete map.Put(stored_key, new TItem("v3"));
  EXPECT_EQ(TItem::Live, 2) << "the stored key passed again is not freed";
  EXPECT_EQ(ItemName(map.Get(stored_key)), "v3");
}

TEST_F(MapHash, RemoveAndClearFreeWhatTheMapOwns) {
  THalvernHashMap map;
  for (const char* name : {"a", "b", "c"}) map.Put(new TItem(name), new TItem(name));
  const TItem probe_a("a");
  // With false, Remove frees the key but hands back the item. The map then holds b and c, four
  // objects, plus item a and the probe, which makes 6.
  std::unique_ptr<THalvernObject> item_a(map.Remove(&probe_a, false));
  EXPECT_EQ(ItemName(item_a.get()), "a");
  EXPECT_EQ(TItem::Live, 6) << "key a freed, item a handed back, probe";
  const TItem probe_b("b");
  // With true, both key b and item b are freed and nothing is returned. A second Remove of the
  // missing key changes nothing.
  EXPECT_EQ(map.Remove(&probe_b, true), nullptr);
  EXPECT_EQ(TItem::Live, 5) << "key c, item c, item a and two probes";
  EXPECT_EQ(map.Remove(&probe_b, true), nullptr);

  const TItem probe_c("c");
  // Get does not transfer ownership, but item_c adopts it. Clear(false) then frees the keys only,
  // so item c outlives the map entry and is freed by the unique_ptr.
  std::unique_ptr<THalvernObject> item_c(map.Get(&probe_c));
  map.Clear(false);
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(TItem::Live, 5) << "key c freed, item c kept";
}

TEST_F(MapHash, ANonOwningMapFreesNothing) {
  TItem key("k"), item("i");
  {
    THalvernHashMap map;
    // With both owner flags off, neither Remove nor the map's destructor frees the stack objects.
    map.SetKeyOwner(false);
    map.SetItemOwner(false);
    map.Put(&key, &item);
    EXPECT_EQ(map.Remove(&key, false), &item);
    map.Put(&key, &item);
  }
  EXPECT_EQ(TItem::Live, 2);
}

TEST_F(MapHash, IgnoreEqualsLetsGetFindTheVeryKeyObject) {
  THalvernHashMap map;
  auto* stubborn = new TStubbornItem("s");
  map.Put(stubborn, new TItem("v"));
  EXPECT_EQ(map.Get(stubborn), nullptr) << "its Equals denies even itself";
  // With IgnoreEquals on, Get matches by pointer identity, while ContainsKey still asks Equals.
  map.SetIgnoreEquals(true);
  EXPECT_EQ(ItemName(map.Get(stubborn)), "v");
  EXPECT_FALSE(map.ContainsKey(stubborn)) << "ContainsKey matches by Equals only";
}

TEST_F(MapHash, KeyOverloadsWrapIntegerStringAndGuidKeys) {
  THalvernHashMap map;
  const TGUID guid = *TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  map.Put(7, new TItem("seven"));
  map.Put("seven", new TItem("text"));
  map.Put(guid, new TItem("guid"));
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(ItemName(map.Get(7)), "seven");
  EXPECT_EQ(ItemName(map.Get("seven")), "text");
  EXPECT_EQ(ItemName(map.Get(guid)), "guid");
  EXPECT_EQ(map.Get(8), nullptr);
  EXPECT_TRUE(map.ContainsKey(7));
  EXPECT_TRUE(map.ContainsKey(std::string("seven")));
  // A default TGUID is a different key from the stored one, so it is not found.
  EXPECT_FALSE(map.ContainsKey(TGUID{}));
  EXPECT_EQ(map.Remove(7, true), nullptr);
  std::unique_ptr<THalvernObject> text(map.Remove("seven", false));
  EXPECT_EQ(ItemName(text.get()), "text");
  EXPECT_EQ(map.Remove(guid, true), nullptr);
  EXPECT_TRUE(map.IsEmpty());
  // The only survivor is the "text" item held by the unique_ptr.
  EXPECT_EQ(TItem::Live, 1);
}

TEST_F(MapHash, KeyOverloadsNeedAMapThatOwnsItsKeys) {
  THalvernHashMap map;
  map.SetKeyOwner(false);
  TItem item("i");
  // Integer and string keys throw EHalvernMapError on a map that doesn't own keys, and nothing
  // gets stored.
  EXPECT_THROW(map.Put(1, &item), EHalvernMapError);
  EXPECT_THROW(map.Put("x", &item), EHalvernMapError);
  EXPECT_TRUE(map.IsEmpty());
}

TEST_F(MapHash, ContainsItemAsksEquals) {
  THalvernHashMap map;
  map.Put(1, new TItem("a"));
  const TItem equal("a");
  const TItem other("b");
  EXPECT_TRUE(map.ContainsItem(&equal));
  EXPECT_FALSE(map.ContainsItem(&other));
  // A null item matches only a stored null item, never an empty map.
  EXPECT_FALSE(map.ContainsItem(nullptr));
  map.Put(2, nullptr);
  EXPECT_TRUE(map.ContainsItem(nullptr));
}

TEST_F(MapHash, ANilKeyIsAKeyLikeAnyOther) {
  THalvernHashMap map;
  // nullptr is a valid key for Put, Get, ContainsKey and Remove.
  map.Put(nullptr, new TItem("nil"));
  EXPECT_EQ(ItemName(map.Get(nullptr)), "nil");
  EXPECT_TRUE(map.ContainsKey(nullptr));
  EXPECT_EQ(map.Remove(nullptr, true), nullptr);
  EXPECT_TRUE(map.IsEmpty());
}

TEST_F(MapHash, IteratorYieldsEveryEntryOnceAndRemoves) {
  // Capacity 2 with 30 keys forces several doublings before the iteration starts.
  THalvernHashMap map(2);
  for (int i = 0; i < 30; ++i) map.Put(i, new TItem(std::to_string(i)));
  std::map<int32_t, std::string> seen;
  for (auto it = map.CreateIterator(); it->HasNext();) {
    // Integer keys come back as THalvernLongInt objects.
    const auto* key = dynamic_cast<const THalvernLongInt*>(it->Next());
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(seen.emplace(key->Value(), ItemName(it->Item())).second);
    EXPECT_EQ(it->Key(), key);
    // Removing keys 0, 3 and so on up to 27 through the iterator drops 10 entries and frees their
    // items, leaving 20.
    if (key->Value() % 3 == 0) {
      EXPECT_EQ(it->Remove(true), nullptr);
    }
  }
  EXPECT_EQ(seen.size(), 30u);
  for (const auto& [key, name] : seen) EXPECT_EQ(std::to_string(key), name);
  EXPECT_EQ(map.Count(), 20);
  EXPECT_EQ(TItem::Live, 20);
  auto it = map.CreateIterator();
  // Before the first Next there is no current entry, so Key and Remove throw.
  EXPECT_THROW(it->Key(), EHalvernMapError);
  EXPECT_THROW(it->Remove(true), EHalvernMapError);
}

}  // namespace
