// How the collections stream: the exact bytes of their fields, round trips
// of every kind, shared and self references, and hostile input that must end
// in an exception without leaking or over-allocating.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernLists.h"
#include "foundation/HalvernMaps.h"
#include "foundation/HalvernProperties.h"
#include "foundation/HalvernQueues.h"
#include "foundation/HalvernSets.h"
#include "foundation/HalvernTypes.h"
#include "support/ByteHelpers.h"
#include "support/NamedItem.h"

namespace {

using TItem = TNamedItem;

// Registers a class for one test when nobody else has.
class TScopedRegistration {
 public:
  // Adds the class only when the registry lacks it and removes on destruction only what it added,
  // so a class registered elsewhere stays registered.
  explicit TScopedRegistration(const THalvernClass& class_ref)
      : FClass(class_ref), FAdded(!THalvernClassRegistry::Instance().ContainsClass(class_ref)) {
    if (FAdded) THalvernClassRegistry::Instance().AddClass(FClass);
  }
  ~TScopedRegistration() {
    if (FAdded) THalvernClassRegistry::Instance().RemoveClass(FClass);
  }

 private:
  // Held by reference: the class object must outlive the guard.
  const THalvernClass& FClass;
  bool FAdded;
};

// --- bytes -------------------------------------------------------------------------------

TBytes Encode(THalvernPersistent* object) {
  // The bytes of one top-level object as the writer produces them.
  return WrittenBytes([&](THalvernWriter& w) { w.WriteObject(object); });
}

// Reads one object from the start of the bytes; the caller owns what comes back.
std::unique_ptr<THalvernPersistent> Decode(const TBytes& bytes) {
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  return reader.ReadObject();
}

template <class T>
std::unique_ptr<T> DecodeAs(const TBytes& bytes) {
  std::unique_ptr<THalvernPersistent> object = Decode(bytes);
  // On a class mismatch the object read is freed when the unique_ptr leaves scope, and the test
  // gets nullptr.
  if (dynamic_cast<T*>(object.get()) == nullptr) {
    ADD_FAILURE() << "read back as another class";
    return nullptr;
  }
  // The ownership moves from the base pointer to one of type T only after the check, so nothing is
  // freed or copied.
  return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

TBytes Str(std::string_view text) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteString(text); });
}
TBytes Long(int32_t value) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteLongInt(value); });
}
TBytes Dbl(double value) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteDouble(value); });
}
// An object that appears for the first time is written as its identifier and class name, then its
// fields; identifier 1 is the top-level object and each new object takes the next number, as the
// expected bytes below show.
TBytes Header(int32_t identifier, const char* class_name) {
  return Concat({Long(identifier), Str(class_name)});
}
TBytes ItemBytes(int32_t identifier, const char* name) {
  return Concat({Header(identifier, "TNamedItem"), Str(name)});
}
// The published properties of a list, as identifier Strings.
TBytes ListProperties(const char* owner, const char* duplicates, const char* sorted) {
  // The three published list properties in the order the writer puts them: owner, duplicates,
  // sorted, each as an identifier string such as "True" or "dupAccept".
  return Concat({Str(owner), Str(duplicates), Str(sorted)});
}

// Item names joined with commas, for example "a,b,c".
std::string Names(const THalvernAbstractList& list) {
  std::string names;
  for (int32_t i = 0; i < list.Count(); ++i)
    names += (i > 0 ? "," : "") + ItemName(list.GetItem(i));
  return names;
}

class CollectionStreaming : public testing::Test {
 protected:
  // Live counts the TNamedItem objects alive; TearDown demands zero, so each test must free
  // everything it made or read, probes on the stack included.
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0) << "an item leaked or was freed twice"; }
};

// --- layout of the empty collections --------------------------------------------------

struct HeaderCase {
  const char* name;
  std::function<std::unique_ptr<THalvernPersistent>()> create;
  const char* class_name;
  TBytes fields;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) {
  *out << c.name;
}

class CollectionStreamingHeader : public testing::TestWithParam<HeaderCase> {};

// Writing, reading and writing again must give the same bytes, so reading keeps every field that
// writing puts out.
TEST_P(CollectionStreamingHeader, WritesTheDocumentedFieldsAndReadsThemBack) {
  const HeaderCase& c = GetParam();
  auto original = c.create();
  const TBytes expected = Concat({Header(1, c.class_name), c.fields});
  EXPECT_EQ(Encode(original.get()), expected);
  auto copy = Decode(expected);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->ClassName(), c.class_name);
  EXPECT_EQ(Encode(copy.get()), expected);
}

// A hash set asked for 100 buckets writes 128, and a default map writes 16 buckets and 0.75; a set
// writes a "True" string after the load factor and a map writes nothing there. Each case ends with
// a count of 0.
INSTANTIATE_TEST_SUITE_P(
    CollectionStreaming, CollectionStreamingHeader,
    testing::Values(
        HeaderCase{"OwningArrayList", [] { return std::make_unique<THalvernArrayList>(); },
                   "THalvernArrayList",
                   Concat({ListProperties("True", "dupAccept", "False"), Long(0)})},
        HeaderCase{"SortedReferencingLinkedList",
                   [] {
                     // A referencing list: the false argument is written as owner "False".
                     auto list = std::make_unique<THalvernLinkedList>(false);
                     list->SetDuplicates(dupIgnore);
                     list->SetSorted(true);
                     return list;
                   },
                   "THalvernLinkedList",
                   Concat({ListProperties("False", "dupIgnore", "True"), Long(0)})},
        HeaderCase{"HashSet", [] { return std::make_unique<THalvernHashSet>(100, 0.5); },
                   "THalvernHashSet", Concat({Long(128), Dbl(0.5), Str("True"), Long(0)})},
        HeaderCase{"HashMap", [] { return std::make_unique<THalvernHashMap>(); }, "THalvernHashMap",
                   Concat({Long(16), Dbl(0.75), Long(0)})},
        HeaderCase{"Queue", [] { return std::make_unique<THalvernQueue>(); }, "THalvernQueue",
                   Concat({ListProperties("True", "dupAccept", "False"), Long(0)})},
        HeaderCase{"Stack", [] { return std::make_unique<THalvernStack>(false); }, "THalvernStack",
                   Concat({ListProperties("False", "dupAccept", "False"), Long(0)})}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// --- items ---------------------------------------------------------------------------------

TEST_F(CollectionStreaming, ItemsFollowTheCountAsObjectGraphsWithEmptySlotsPacked) {
  // The nullptr slot is not written: the count is 2, and the items take identifiers 2 and 3 after
  // the list's 1.
  THalvernArrayList list;
  list.Add(new TItem("a"));
  list.Add(nullptr);
  list.Add(new TItem("b"));
  const TBytes expected =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "False"), Long(2),
              ItemBytes(2, "a"), ItemBytes(3, "b")});
  EXPECT_EQ(Encode(&list), expected);
  // Writing changes the list it writes: Count drops from 3 to 2.
  EXPECT_EQ(list.Count(), 2) << "writing packs the list";
}

TEST_F(CollectionStreaming, ListsRoundTripWithTheirPropertiesAndOrder) {
  THalvernArrayList array;
  array.SetDuplicates(dupError);
  for (const char* name : {"c", "a", "b"}) array.Add(new TItem(name));
  auto array_copy = DecodeAs<THalvernArrayList>(Encode(&array));
  ASSERT_NE(array_copy, nullptr);
  EXPECT_EQ(Names(*array_copy), "c,a,b");
  EXPECT_EQ(array_copy->Duplicates(), dupError);
  EXPECT_TRUE(array_copy->ItemOwner());
  EXPECT_FALSE(array_copy->Sorted());
  // The copy holds new items, not the ones of the original.
  EXPECT_NE(array_copy->GetItem(0), array.GetItem(0));

  THalvernLinkedList sorted;
  sorted.SetSorted(true);
  for (const char* name : {"c", "a", "b"}) sorted.Add(new TItem(name));
  auto sorted_copy = DecodeAs<THalvernLinkedList>(Encode(&sorted));
  ASSERT_NE(sorted_copy, nullptr);
  EXPECT_TRUE(sorted_copy->Sorted());
  EXPECT_EQ(Names(*sorted_copy), "a,b,c");
  // A copy read as sorted keeps sorting on later adds: "ab" goes between "a" and "b".
  sorted_copy->Add(new TItem("ab"));
  EXPECT_EQ(Names(*sorted_copy), "a,ab,b,c");
  // 13 items are alive: 3 in the array, 3 in its copy, 3 in the sorted list, 3 in its copy and
  // "ab".
  EXPECT_EQ(TItem::Live, 13);
}

// The stream sets sorted to True and lists c, a, b; the items read are sorted as they arrive.
TEST_F(CollectionStreaming, ReadingSortedSortsTheItemsThatFollow) {
  const TBytes bytes =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "True"), Long(3),
              ItemBytes(2, "c"), ItemBytes(3, "a"), ItemBytes(4, "b")});
  auto list = DecodeAs<THalvernArrayList>(bytes);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Names(*list), "a,b,c");
}

// LoadFromStream replaces the content: "old" is freed, leaving 2 items alive, the source's "new"
// and the target's copy of it.
TEST_F(CollectionStreaming, ReadingIntoAListFreesWhatItHeld) {
  THalvernArrayList source;
  source.Add(new TItem("new"));
  THalvernMemoryStream memory;
  source.SaveToStream(memory);
  memory.SetPosition(0);

  THalvernArrayList target;
  target.Add(new TItem("old"));
  target.LoadFromStream(memory);
  EXPECT_EQ(Names(target), "new");
  EXPECT_EQ(TItem::Live, 2);
}

// 64 buckets and 0.5 survive the round trip; a probe that is a different object with the same name
// is found, so the copy finds items by name, not by address.
TEST_F(CollectionStreaming, HashSetRoundTripsWithItsBucketsAndLoadFactor) {
  THalvernHashSet set(64, 0.5);
  for (int i = 0; i < 20; ++i) set.Add(new TItem(std::to_string(i)));
  auto copy = DecodeAs<THalvernHashSet>(Encode(&set));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BucketCount(), 64);
  EXPECT_EQ(copy->LoadFactor(), 0.5);
  EXPECT_EQ(copy->Count(), 20);
  for (int i = 0; i < 20; ++i) {
    const TItem probe(std::to_string(i));
    EXPECT_TRUE(copy->Contains(&probe)) << i;
  }
}

TEST_F(CollectionStreaming, HashMapWithStringKeysRoundTrips) {
  // THalvernString stays registered for the whole test, covering both the write and the read of
  // the string keys.
  const TScopedRegistration strings(THalvernString::StaticClass());
  THalvernHashMap map(8, 2.0);
  map.Put("x", new TItem("item x"));
  map.Put("y", new TItem("item y"));
  // A key with a nullptr value stays an entry: Count is 3 and ContainsKey finds "z".
  map.Put("z", nullptr);
  auto copy = DecodeAs<THalvernHashMap>(Encode(&map));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BucketCount(), 8);
  EXPECT_EQ(copy->LoadFactor(), 2.0);
  EXPECT_EQ(copy->Count(), 3);
  EXPECT_EQ(ItemName(copy->Get("x")), "item x");
  EXPECT_EQ(ItemName(copy->Get("y")), "item y");
  EXPECT_TRUE(copy->ContainsKey("z"));
  // 4 items alive: two values in the map and two in its copy.
  EXPECT_EQ(TItem::Live, 4);
}

// Each entry is written as its key object, then its value object, identifiers 2 and 3.
TEST_F(CollectionStreaming, HashMapWithObjectKeysWritesKeyThenItem) {
  THalvernHashMap map;
  map.Put(new TItem("k"), new TItem("v"));
  const TBytes expected = Concat({Header(1, "THalvernHashMap"), Long(16), Dbl(0.75), Long(1),
                                  ItemBytes(2, "k"), ItemBytes(3, "v")});
  EXPECT_EQ(Encode(&map), expected);
  auto copy = DecodeAs<THalvernHashMap>(expected);
  ASSERT_NE(copy, nullptr);
  const TItem key("k");
  // A different key object with the same name finds the value.
  EXPECT_EQ(ItemName(copy->Get(&key)), "v");
}

TEST_F(CollectionStreaming, QueueAndStackKeepTheirOrder) {
  THalvernQueue queue;
  THalvernStack stack;
  for (const char* name : {"a", "b", "c"}) {
    queue.Push(new TItem(name));
    stack.Push(new TItem(name));
  }
  auto queue_copy = DecodeAs<THalvernQueue>(Encode(&queue));
  auto stack_copy = DecodeAs<THalvernStack>(Encode(&stack));
  ASSERT_NE(queue_copy, nullptr);
  ASSERT_NE(stack_copy, nullptr);
  std::string queue_order, stack_order;
  while (queue_copy->Size() > 0) {
    // Pop hands the item over; the unique_ptr frees it, which the zero count in TearDown checks.
    std::unique_ptr<THalvernObject> item(queue_copy->Pop());
    queue_order += ItemName(item.get());
  }
  while (stack_copy->Size() > 0) {
    std::unique_ptr<THalvernObject> item(stack_copy->Pop());
    stack_order += ItemName(item.get());
  }
  EXPECT_EQ(queue_order, "abc");
  EXPECT_EQ(stack_order, "cba");
}

// The stream's dupIgnore and sorted True are not kept: the queue writes back dupAccept and
// unsorted, and a second "a" pushed later is accepted, as the popped order shows.
TEST_F(CollectionStreaming, AQueueStaysUnsortedWhateverTheStreamSays) {
  const TBytes bytes =
      Concat({Header(1, "THalvernQueue"), ListProperties("True", "dupIgnore", "True"), Long(2),
              ItemBytes(2, "b"), ItemBytes(3, "a")});
  auto queue = DecodeAs<THalvernQueue>(bytes);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(Encode(queue.get()),
            Concat({Header(1, "THalvernQueue"), ListProperties("True", "dupAccept", "False"),
                    Long(2), ItemBytes(2, "a"), ItemBytes(3, "b")}));
  queue->Push(new TItem("0"));
  queue->Push(new TItem("a"));
  std::string order;
  while (queue->Size() > 0) {
    std::unique_ptr<THalvernObject> item(queue->Pop());
    order += ItemName(item.get());
  }
  EXPECT_EQ(order, "ab0a");
}

// --- shared and self references ---------------------------------------------------------

TEST_F(CollectionStreaming, AnObjectTwiceInAReferencingListIsWrittenOnceAndReadAsOne) {
  // x is owned by the outer list and referenced twice by the inner referencing list: it is written
  // in full once as identifier 2, and each later occurrence is only Long(2), a reference to an
  // object already read.
  THalvernArrayList outer;
  auto* x = new TItem("x");
  auto* inner = new THalvernArrayList(false);
  outer.Add(x);
  outer.Add(inner);
  inner->Add(x);
  inner->Add(x);
  const TBytes expected =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "False"), Long(2),
              ItemBytes(2, "x"), Header(3, "THalvernArrayList"),
              ListProperties("False", "dupAccept", "False"), Long(2), Long(2), Long(2)});
  EXPECT_EQ(Encode(&outer), expected);

  auto copy = DecodeAs<THalvernArrayList>(expected);
  ASSERT_NE(copy, nullptr);
  auto* inner_copy = dynamic_cast<THalvernArrayList*>(copy->GetItem(1));
  ASSERT_NE(inner_copy, nullptr);
  // Both inner slots point at the very object the outer copy holds, so only x and its one copy are
  // alive.
  EXPECT_EQ(inner_copy->GetItem(0), copy->GetItem(0));
  EXPECT_EQ(inner_copy->GetItem(1), copy->GetItem(0));
  EXPECT_EQ(TItem::Live, 2);
}

TEST_F(CollectionStreaming, ItemsThatNoCollectionOwnsAreRefused) {
  // The referencing list is the top object and nothing in the stream owns x, so reading it back
  // would leave x without an owner; the read is refused. x lives on the stack and is gone at the
  // end of the test.
  THalvernArrayList references(false);
  TItem x("x");
  references.Add(&x);
  EXPECT_THROW(Decode(Encode(&references)), EHalvernPersistentError);
}

TEST_F(CollectionStreaming, AReferencingListMayContainItself) {
  // Long(1) twice refers back to the list itself, the object being read; a referencing list may
  // hold itself, and writing it gives the same bytes.
  const TBytes bytes =
      Concat({Header(1, "THalvernLinkedList"), ListProperties("False", "dupAccept", "True"),
              Long(2), Long(1), Long(1)});
  auto list = DecodeAs<THalvernLinkedList>(bytes);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(0), list.get());
  EXPECT_EQ(Encode(list.get()), bytes);
}

TEST_F(CollectionStreaming, ADuplicateThatASortedListIgnoresStaysValidForLaterReferences) {
  // The inner list drops the second "a" (identifier 4); the outer list then
  // takes it by reference, so the reader must not have freed it.
  const TBytes inner =
      Concat({Header(3, "THalvernArrayList"), ListProperties("True", "dupIgnore", "True"), Long(2),
              ItemBytes(4, "a"), ItemBytes(5, "a")});
  const TBytes bytes =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "False"), Long(2),
              inner, Long(5)});
  auto outer = DecodeAs<THalvernArrayList>(bytes);
  ASSERT_NE(outer, nullptr);
  auto* inner_copy = dynamic_cast<THalvernArrayList*>(outer->GetItem(0));
  ASSERT_NE(inner_copy, nullptr);
  EXPECT_EQ(inner_copy->Count(), 1);
  EXPECT_EQ(ItemName(outer->GetItem(1)), "a");
  // Outer's second item is the "a" with identifier 5 that the inner list ignored, not the kept one
  // with identifier 4; both stay alive and are freed by their owners.
  EXPECT_NE(outer->GetItem(1), inner_copy->GetItem(0));
  EXPECT_EQ(TItem::Live, 2);
}

TEST_F(CollectionStreaming, AReplacedMapEntryStaysValidForLaterReferences) {
  // The map reads two entries with key "k": v2 replaces v1. The outer list then takes the second
  // key (5) and v1 (4) by reference, so neither may be freed while the map is read.
  const TBytes map =
      Concat({Header(2, "THalvernHashMap"), Long(16), Dbl(0.75), Long(2), ItemBytes(3, "k"),
              ItemBytes(4, "v1"), ItemBytes(5, "k"), ItemBytes(6, "v2")});
  const TBytes bytes =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "False"), Long(3),
              map, Long(5), Long(4)});
  auto outer = DecodeAs<THalvernArrayList>(bytes);
  ASSERT_NE(outer, nullptr);
  auto* map_copy = dynamic_cast<THalvernHashMap*>(outer->GetItem(0));
  ASSERT_NE(map_copy, nullptr);
  EXPECT_EQ(map_copy->Count(), 1);
  const TItem key("k");
  EXPECT_EQ(ItemName(map_copy->Get(&key)), "v2");
  EXPECT_EQ(ItemName(outer->GetItem(1)), "k");
  EXPECT_EQ(ItemName(outer->GetItem(2)), "v1");
  EXPECT_EQ(TItem::Live, 5) << "the four read and the probe";
}

// --- hostile input ------------------------------------------------------------------------

TEST_F(CollectionStreaming, AnOwningCollectionThatContainsItselfIsRefused) {
  // Each owning collection refers to itself by Long(1): the list as an item, the set as an item,
  // the map as a key. Each would own itself, and each read is refused.
  const TBytes list = Concat({Header(1, "THalvernArrayList"),
                              ListProperties("True", "dupAccept", "False"), Long(1), Long(1)});
  EXPECT_THROW(Decode(list), EHalvernPersistentError);
  const TBytes set =
      Concat({Header(1, "THalvernHashSet"), Long(16), Dbl(0.75), Str("True"), Long(1), Long(1)});
  EXPECT_THROW(Decode(set), EHalvernPersistentError);
  const TBytes map =
      Concat({Header(1, "THalvernHashMap"), Long(16), Dbl(0.75), Long(1), Long(1), Long(0)});
  EXPECT_THROW(Decode(map), EHalvernPersistentError);
}

TEST_F(CollectionStreaming, OneItemOwnedTwiceIsRefused) {
  // A second Long(2) would make the list own "a" twice; in the map the same object is both key and
  // value.
  const TBytes bytes =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "False"), Long(2),
              ItemBytes(2, "a"), Long(2)});
  EXPECT_THROW(Decode(bytes), EHalvernPersistentError);
  const TBytes map = Concat(
      {Header(1, "THalvernHashMap"), Long(16), Dbl(0.75), Long(1), ItemBytes(2, "same"), Long(2)});
  EXPECT_THROW(Decode(map), EHalvernPersistentError);
}

// In a dupError list the second "a" fails the whole read with the list's duplicate message.
TEST_F(CollectionStreaming, DuplicatesInADupErrorListFailTheRead) {
  const TBytes bytes =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupError", "True"), Long(2),
              ItemBytes(2, "a"), ItemBytes(3, "a")});
  EXPECT_EQ(MessageOf([&] { Decode(bytes); }), "Keine Duplikate in der Liste erlaubt.");
}

// dupIgnore drops the second "a", and unlike the test with the outer list, nothing else takes it,
// so it would stay without owner; the read is refused.
TEST_F(CollectionStreaming, AnIgnoredDuplicateThatNobodyTakesFailsTheRead) {
  const TBytes bytes =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupIgnore", "True"), Long(2),
              ItemBytes(2, "a"), ItemBytes(3, "a")});
  EXPECT_THROW(Decode(bytes), EHalvernPersistentError);
}

TEST_F(CollectionStreaming, AHugeItemCountWithShortDataFailsAtTheEndOfTheData) {
  // The count promises INT32_MAX items but only two follow; the read must end with a reader error
  // when the bytes run out.
  const TBytes list =
      Concat({Header(1, "THalvernArrayList"), ListProperties("True", "dupAccept", "False"),
              Long(std::numeric_limits<int32_t>::max()), ItemBytes(2, "a"), ItemBytes(3, "b")});
  EXPECT_THROW(Decode(list), EHalvernReaderError);
  const TBytes map = Concat({Header(1, "THalvernHashMap"), Long(16), Dbl(0.75),
                             Long(std::numeric_limits<int32_t>::max()), ItemBytes(2, "k")});
  EXPECT_THROW(Decode(map), EHalvernReaderError);
}

TEST_F(CollectionStreaming, AHugeBucketCountIsCappedInsteadOfAllocated) {
  // 2^30 buckets read from a map are held as at most 65536; a set that asks for INT32_MAX buckets
  // is capped too and still reads its one item.
  const TBytes map = Concat({Header(1, "THalvernHashMap"), Long(1073741824), Dbl(0.75), Long(0)});
  auto map_copy = DecodeAs<THalvernHashMap>(map);
  ASSERT_NE(map_copy, nullptr);
  EXPECT_LE(map_copy->BucketCount(), 65536);
  const TBytes set =
      Concat({Header(1, "THalvernHashSet"), Long(std::numeric_limits<int32_t>::max()), Dbl(0.75),
              Str("True"), Long(1), ItemBytes(2, "a")});
  auto set_copy = DecodeAs<THalvernHashSet>(set);
  ASSERT_NE(set_copy, nullptr);
  EXPECT_LE(set_copy->BucketCount(), 65536);
  EXPECT_EQ(set_copy->Count(), 1);
}

TEST_F(CollectionStreaming, ATinyLoadFactorCannotBlowUpTheTable) {
  // One bucket and a load factor of 1e-300: if the table grew to keep items per bucket under the
  // load factor, 100 items would ask for about 1e302 buckets; the read must stay at 4096 or fewer.
  TBytes bytes =
      Concat({Header(1, "THalvernHashSet"), Long(1), Dbl(1e-300), Str("True"), Long(100)});
  for (int i = 0; i < 100; ++i) {
    bytes = Concat({bytes, ItemBytes(i + 2, std::to_string(i).c_str())});
  }
  auto set = DecodeAs<THalvernHashSet>(bytes);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Count(), 100);
  EXPECT_LE(set->BucketCount(), 4096);
}

TEST_F(CollectionStreaming, BadHashParametersInTheStreamAreRefused) {
  struct Case {
    const char* class_name;
    int32_t bucket_count;
    double load_factor;
    const char* message;
  };
  // A negative bucket count, and a load factor that is zero, negative or NaN, are each refused
  // with their message; NaN fails the "greater than 0" check as well.
  const Case cases[] = {
      {"THalvernHashMap", -1, 0.75, "InitialCapacity muss größer oder gleich 0 sein."},
      {"THalvernHashMap", 16, 0.0, "LoadFactor muss größer 0 sein."},
      {"THalvernHashMap", 16, std::nan(""), "LoadFactor muss größer 0 sein."},
      {"THalvernHashSet", 16, -2.0, "LoadFactor muss größer 0 sein."},
      {"THalvernHashSet", std::numeric_limits<int32_t>::min(), 0.75,
       "InitialCapacity muss größer oder gleich 0 sein."},
  };
  for (const Case& c : cases) {
    const TBytes bytes = Concat(
        {Header(1, c.class_name), Long(c.bucket_count), Dbl(c.load_factor), Str("True"), Long(0)});
    EXPECT_EQ(MessageOf([&] { Decode(bytes); }), c.message) << c.class_name;
  }
  const TBytes set =
      Concat({Header(1, "THalvernHashSet"), Long(16), Dbl(0.0), Str("True"), Long(0)});
  // The same checks raise EHalvernCollectionError for a set and EHalvernMapError for a map.
  EXPECT_THROW(Decode(set), EHalvernCollectionError);
  const TBytes map = Concat({Header(1, "THalvernHashMap"), Long(-5), Dbl(0.75), Long(0)});
  EXPECT_THROW(Decode(map), EHalvernMapError);
}

TEST_F(CollectionStreaming, AnUnknownDuplicatesIdentifierIsRefused) {
  // A duplicates identifier outside the known ones fails the conversion of the property.
  const TBytes bytes = Concat(
      {Header(1, "THalvernArrayList"), ListProperties("True", "dupSometimes", "False"), Long(0)});
  EXPECT_THROW(Decode(bytes), EPropertyConvertError);
}

TEST_F(CollectionStreaming, WritingAnItemThatIsNotPersistentFails) {
  // A plain THalvernObject is not persistent, so writing the list that holds it throws.
  THalvernArrayList list(false);
  THalvernObject plain;
  list.Add(&plain);
  EXPECT_THROW(Encode(&list), EHalvernPersistentError);
}

// Every cut and every damaged byte of a graph with all collection kinds
// either reads or fails with a library exception; nothing leaks.
class CollectionStreamingDamage : public CollectionStreaming {
 protected:
  // One graph holding every collection kind: an item owned by the outer list and referenced by a
  // sorted referencing list that also holds itself, a set, a map with a string key and a key with
  // nullptr value, a queue and a stack. The outer list frees all of it on return, so Live is back
  // to 0 before the damage starts.
  static TBytes Graph() {
    THalvernArrayList outer;
    auto* shared = new TItem("shared");
    outer.Add(shared);
    auto* references = new THalvernLinkedList(false);
    references->SetSorted(true);
    references->Add(shared);
    references->Add(references);
    outer.Add(references);
    auto* set = new THalvernHashSet(4);
    for (const char* name : {"s1", "s2", "s3"}) set->Add(new TItem(name));
    outer.Add(set);
    auto* map = new THalvernHashMap(2);
    map->Put("k1", new TItem("v1"));
    map->Put(new TItem("k2"), nullptr);
    outer.Add(map);
    auto* queue = new THalvernQueue();
    queue->Push(new TItem("q"));
    outer.Add(queue);
    auto* stack = new THalvernStack();
    stack->Push(new TItem("t"));
    outer.Add(stack);
    return Encode(&outer);
  }

  // Any library exception counts as failing cleanly; a read that succeeds is an error only when
  // must_fail is set, and other exception types escape and fail the test.
  static void ReadOrFail(const TBytes& bytes, bool must_fail) {
    const TScopedRegistration strings(THalvernString::StaticClass());
    try {
      Decode(bytes);
      EXPECT_FALSE(must_fail);
    } catch (const EHalvernException&) {
    }
  }
};

TEST_F(CollectionStreamingDamage, EveryCutFailsCleanly) {
  const TBytes graph = Graph();
  ReadOrFail(graph, false);
  // Every proper prefix, the empty one included, must throw and leave no item alive.
  for (size_t length = 0; length < graph.size(); ++length) {
    ReadOrFail(TBytes(graph.begin(), graph.begin() + static_cast<ptrdiff_t>(length)), true);
    ASSERT_EQ(TItem::Live, 0) << "cut at " << length;
  }
}

TEST_F(CollectionStreamingDamage, EveryDamagedByteReadsOrFailsCleanly) {
  const TBytes graph = Graph();
  for (size_t position = 0; position < graph.size(); ++position) {
    // Each byte is set in turn to 0x00, 0x7F and 0xFF; the read may succeed or throw, but no item
    // may outlive it.
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      TBytes damaged = graph;
      damaged[position] = value;
      ReadOrFail(damaged, false);
      ASSERT_EQ(TItem::Live, 0) << "byte " << position << " set to " << int{value};
    }
  }
}

}  // namespace
