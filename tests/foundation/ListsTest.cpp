// The array list and the linked list: positions, sorted adding, sorting,
// moving, iterators, ownership and the array's growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernLists.h"
#include "support/NamedItem.h"

namespace {

using TItem = TNamedItem;

// An item that cannot be recreated by class: not persistent.
class TPlainObject : public THalvernObject {};

std::string Names(const THalvernAbstractList& list) {
  std::string names;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (i > 0) names += ",";
    names += ItemName(list.GetItem(i));
  }
  return names;
}

// Each name becomes a new heap item that the list is then handed. A list that does not own its
// items leaves them for the test to free, or the Live check in TearDown fails.
void AddNames(THalvernAbstractList& list, std::initializer_list<const char*> names) {
  for (const char* name : names) list.Add(new TItem(name));
}

// --- behaviour common to both list kinds ---------------------------------------------

struct ListKind {
  const char* name;
  // Builds a list of one kind; the flag decides whether the list frees the items it drops.
  std::function<std::unique_ptr<THalvernAbstractList>(bool is_item_owner)> create;
};

// Lets gtest print the parameter by its kind name in failure messages.
void PrintTo(const ListKind& kind, std::ostream* out) {
  *out << kind.name;
}

// Runs each test below once per list kind, so both kinds must agree on every expectation.
class ListBehaviour : public testing::TestWithParam<ListKind> {
 protected:
  // TItem::Live is shared by all tests, so each test starts counting from zero.
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override {
    // The list is freed before the count is checked, so that the owned items it still holds are
    // counted as freed.
    list.reset();
    EXPECT_EQ(TItem::Live, 0) << "an item leaked or was freed twice";
  }
  std::unique_ptr<THalvernAbstractList> NewList(bool is_item_owner) {
    return GetParam().create(is_item_owner);
  }

  // The default list owns its items; tests that need a non-owning list call NewList(false).
  std::unique_ptr<THalvernAbstractList> list = GetParam().create(true);
};

TEST_P(ListBehaviour, AppendsInOrderAndReadsByIndex) {
  // An empty list answers First and Last with nullptr rather than raising.
  EXPECT_EQ(list->First(), nullptr);
  EXPECT_EQ(list->Last(), nullptr);
  AddNames(*list, {"c", "a"});
  int32_t index = -1;
  // The two-argument Add reports success and the position the item went to. In an unsorted list
  // that is the end: 2 after "c" and "a".
  EXPECT_TRUE(list->Add(new TItem("b"), index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(Names(*list), "c,a,b");
  EXPECT_EQ(ItemName(list->First()), "c");
  EXPECT_EQ(ItemName(list->Last()), "b");
  EXPECT_FALSE(list->IsEmpty());
}

// Every out-of-range action must raise the same error, and the message must carry the index that
// was out of range. Count itself is out of range for reading, deleting and moving from, but
// allowed for Insert and as a Move target; those appear elsewhere.
TEST_P(ListBehaviour, IndexErrorsNameTheOffendingIndex) {
  AddNames(*list, {"a", "b", "c"});
  // An empty, non-owning list, so InsertAll fails on the index alone and nothing needs freeing.
  auto other = NewList(false);
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* index;
  };
  const Case cases[] = {
      {"GetItem below", [&] { list->GetItem(-1); }, "-1"},
      {"GetItem at Count", [&] { list->GetItem(3); }, "3"},
      {"Delete at Count", [&] { list->Delete(3, true); }, "3"},
      {"Insert beyond Count", [&] { list->Insert(4, nullptr); }, "4"},
      {"Insert below", [&] { list->Insert(-1, nullptr); }, "-1"},
      {"Exchange second", [&] { list->Exchange(0, 3); }, "3"},
      {"Exchange first", [&] { list->Exchange(5, 0); }, "5"},
      {"iterator beyond Count", [&] { list->CreateListIterator(4); }, "4"},
      {"Move from Count", [&] { list->Move(3, 0); }, "3"},
      {"Move beyond Count", [&] { list->Move(0, 4); }, "4"},
      {"InsertAll beyond Count", [&] { list->InsertAll(4, other.get()); }, "4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf(c.action),
              std::string("Listenindex überschreitet das Maximum (") + c.index + ")")
        << c.what;
  }
  // A refused action leaves the list untouched.
  EXPECT_EQ(Names(*list), "a,b,c");
  // The error is of this type, not only of this message.
  EXPECT_THROW(list->GetItem(3), EHalvernCollectionError);
}

TEST_P(ListBehaviour, SortedDupIgnoreRefusesAnEqualItemAndPlacesANewOne) {
  // The duplicate policy is set before sorting is switched on, so the first Add is already checked
  // against it.
  list->SetDuplicates(dupIgnore);
  list->SetSorted(true);
  AddNames(*list, {"a", "c"});
  auto equal = std::make_unique<TItem>("c");
  int32_t index = -1;
  // An equal item is refused: Add returns false, and index points at the equal item already in the
  // list. The refused item is not taken, so the unique_ptr keeps owning it.
  EXPECT_FALSE(list->Add(equal.get(), index));
  EXPECT_EQ(index, 1);  // where the equal item is
  EXPECT_EQ(list->Count(), 2);
  // A new item goes to its sorted place: "b" between "a" and "c", at 1.
  EXPECT_TRUE(list->Add(new TItem("b"), index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Names(*list), "a,b,c");
}

TEST_P(ListBehaviour, SortedDupErrorRaisesAndKeepsTheList) {
  list->SetDuplicates(dupError);
  list->SetSorted(true);
  AddNames(*list, {"b", "a"});
  auto equal = std::make_unique<TItem>("a");
  // With dupError the Add raises instead of returning false, and the item stays with its
  // unique_ptr.
  EXPECT_EQ(MessageOf([&] { list->Add(equal.get()); }), "Keine Duplikate in der Liste erlaubt.");
  EXPECT_EQ(Names(*list), "a,b");
}

// The default duplicate policy accepts equal items.
TEST_P(ListBehaviour, SortedDupAcceptInsertsBeforeTheEqualItems) {
  list->SetSorted(true);
  AddNames(*list, {"c", "a", "c"});
  auto* newest = new TItem("c");
  int32_t index = -1;
  // A new item equal to existing ones goes before all of them. With "a,c,c" that is position 1,
  // ahead of both "c" items.
  EXPECT_TRUE(list->Add(newest, index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->GetItem(1), newest);
  EXPECT_EQ(Names(*list), "a,c,c,c");
}

TEST_P(ListBehaviour, SortOrdersByCompareOrByOnCompare) {
  std::mt19937 random(42);
  std::vector<std::string> names;
  // 300 names drawn from 0 to 99, so many names repeat and Sort has to handle runs of equal items.
  for (int i = 0; i < 300; ++i) names.push_back(std::to_string(random() % 100));
  for (const auto& name : names) list->Add(new TItem(name));

  list->Sort();
  std::vector<std::string> expected = names;
  // The expected order is the plain string order, so "10" comes before "9". Compare on these items
  // must agree with it.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> sorted;
  for (int32_t i = 0; i < list->Count(); ++i) sorted.push_back(ItemName(list->GetItem(i)));
  EXPECT_EQ(sorted, expected);

  // Once OnCompare is set, Sort uses it instead of Compare. Swapping the arguments reverses the
  // order, so the largest name comes first. The first parameter is not used here.
  list->OnCompare = [](const THalvernObject*, const THalvernObject* a, const THalvernObject* b,
                       int32_t& result) { result = b->Compare(a); };
  list->Sort();
  EXPECT_EQ(ItemName(list->First()), expected.back());
  EXPECT_EQ(ItemName(list->Last()), expected.front());
}

TEST_P(ListBehaviour, SortSurvivesAComparisonThatIsNoOrder) {
  for (int i = 0; i < 200; ++i) list->Add(new TItem(std::to_string(i)));
  std::mt19937 random(7);
  // Each answer is -1, 0 or 1 at random, so the comparison contradicts itself. Sort must still
  // finish and lose no item.
  list->OnCompare = [&](const THalvernObject*, const THalvernObject*, const THalvernObject*,
                        int32_t& result) { result = static_cast<int32_t>(random() % 3) - 1; };
  list->Sort();
  std::vector<std::string> kept;
  for (int32_t i = 0; i < list->Count(); ++i) kept.push_back(ItemName(list->GetItem(i)));
  // Both sides are sorted so that only the multiset of names is compared, not the order Sort left.
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> all;
  for (int i = 0; i < 200; ++i) all.push_back(std::to_string(i));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(kept, all) << "every item is still there exactly once";
}

TEST_P(ListBehaviour, SettingSortedSortsAndClearingItKeepsTheOrder) {
  AddNames(*list, {"c", "a", "b"});
  // Switching sorting on sorts the items already in the list.
  list->SetSorted(true);
  EXPECT_EQ(Names(*list), "a,b,c");
  list->SetSorted(false);
  // With sorting off again, Add appends: "0" lands after "c" although it sorts before "a".
  list->Add(new TItem("0"));
  EXPECT_EQ(Names(*list), "a,b,c,0");
}

TEST_P(ListBehaviour, MoveTakesAnItemToItsNewPosition) {
  AddNames(*list, {"a", "b", "c", "d"});
  // The target index is the position the item ends up in, and Count is allowed as a target meaning
  // "to the end".
  list->Move(0, list->Count());
  EXPECT_EQ(Names(*list), "b,c,d,a");
  list->Move(3, 0);
  EXPECT_EQ(Names(*list), "a,b,c,d");
  // Moving from 1 to 2 puts "c" at 1 and "b" at 2, not before the old item at 2.
  list->Move(1, 2);
  EXPECT_EQ(Names(*list), "a,c,b,d");
  // Moving an item onto its own position changes nothing.
  list->Move(2, 2);
  EXPECT_EQ(Names(*list), "a,c,b,d");
}

TEST_P(ListBehaviour, MoveToTheEndOfASortedListAddsAtTheSortedPlace) {
  list->SetSorted(true);
  AddNames(*list, {"a", "b", "c"});
  // In a sorted list a move to the end is an Add, so "a" goes back to its sorted place at 0.
  list->Move(0, list->Count());
  EXPECT_EQ(Names(*list), "a,b,c");
}

TEST_P(ListBehaviour, MoveToTheEndPutsBackAnItemTheSortedListRefuses) {
  list->SetDuplicates(dupIgnore);
  list->SetSorted(true);
  AddNames(*list, {"a", "b"});
  // Insert places the item at the given index without the sorted search and without the duplicate
  // check.
  list->Insert(0, new TItem("b"));  // an equal item, placed without the sorted search
  // The sorted Add would refuse the moved "b" as a duplicate. The expected "b,a,b" shows it is put
  // back at its old position instead of being lost.
  list->Move(0, list->Count());
  EXPECT_EQ(Names(*list), "b,a,b");
  // The refused item is neither freed nor dropped: all three items are still alive.
  EXPECT_EQ(TItem::Live, 3);
}

TEST_P(ListBehaviour, IndexOfAndLastIndexOfMatchByEquals) {
  AddNames(*list, {"a", "b", "a"});
  // A null slot is kept as an item and can be searched for.
  list->Add(nullptr);
  const TItem probe_a("a");
  const TItem probe_x("x");
  // Matching is by equality, not identity: the probe is a separate object.
  EXPECT_EQ(list->IndexOf(&probe_a), 0);
  EXPECT_EQ(list->LastIndexOf(&probe_a), 2);
  EXPECT_EQ(list->IndexOf(&probe_x), -1);
  EXPECT_EQ(list->LastIndexOf(&probe_x), -1);
  EXPECT_TRUE(list->Contains(&probe_a));
  EXPECT_FALSE(list->Contains(&probe_x));
  // nullptr matches the empty slot at 3.
  EXPECT_EQ(list->IndexOf(nullptr), 3);
  EXPECT_TRUE(list->Contains(nullptr));
}

TEST_P(ListBehaviour, RemoveTakesTheFirstEqualItemAndFreesOnlyWhenAsked) {
  AddNames(*list, {"a", "b", "c", "b"});
  TItem* first_b = static_cast<TItem*>(list->GetItem(1));
  const TItem probe("b");
  // Remove with false hands back the first equal item without freeing it, and the caller then owns
  // it.
  std::unique_ptr<THalvernObject> handed_back(list->Remove(&probe, false));
  EXPECT_EQ(handed_back.get(), first_b);
  EXPECT_EQ(TItem::Live, 5);  // a, c, the second b, the probe and the handed-back b
  // With true the item is freed and nullptr returned, so the return value cannot tell "freed" from
  // "not found".
  EXPECT_EQ(list->Remove(&probe, true), nullptr);
  EXPECT_EQ(TItem::Live, 4);
  EXPECT_EQ(Names(*list), "a,c");
  // Nothing equal is left, so nothing changes.
  EXPECT_EQ(list->Remove(&probe, true), nullptr);
  EXPECT_EQ(Names(*list), "a,c");
}

TEST_P(ListBehaviour, AnOwningListFreesWhatItDropsAndNothingElse) {
  AddNames(*list, {"a", "b", "c", "d"});
  // Delete with true frees the item and returns nullptr.
  EXPECT_EQ(list->Delete(0, true), nullptr);
  EXPECT_EQ(TItem::Live, 3);
  // Delete with false takes the item out unfreed and hands it to the caller; Live stays at 3.
  std::unique_ptr<THalvernObject> b(list->Delete(0, false));
  EXPECT_EQ(ItemName(b.get()), "b");
  EXPECT_EQ(TItem::Live, 3);
  list->Clear();
  // Clear frees the two remaining items; the one still alive is "b", held by the unique_ptr.
  EXPECT_EQ(TItem::Live, 1);
  EXPECT_TRUE(list->IsEmpty());
}

TEST_P(ListBehaviour, ANonOwningListNeverFrees) {
  // Stack items: a list that freed them would crash or be caught by the Live check.
  TItem a("a");
  TItem b("b");
  auto references = NewList(false);
  references->Add(&a);
  references->Add(&b);
  references->Clear();
  EXPECT_EQ(TItem::Live, 2);
  references->Add(&a);
  // Destroying a non-owning list that still holds an item frees nothing either.
  references.reset();
  EXPECT_EQ(TItem::Live, 2);
}

TEST_P(ListBehaviour, ClearWithoutFreeingForgetsTheItems) {
  auto* a = new TItem("a");
  list->Add(a);
  // Clear(false) empties even an owning list without freeing, so the test must delete the item
  // itself.
  list->Clear(false);
  EXPECT_TRUE(list->IsEmpty());
  EXPECT_EQ(TItem::Live, 1);
  delete a;
}

TEST_P(ListBehaviour, RemoveAllNeverFreesAndRetainAllFreesWhatItDrops) {
  TItem a("a"), b("b"), c("c"), d("d");
  auto references = NewList(false);
  for (TItem* item : {&a, &b, &c, &d}) references->Add(item);
  auto probes = NewList(true);
  AddNames(*probes, {"b", "d"});
  // RemoveAll drops every item equal to one in the argument list and returns true if it dropped
  // any.
  EXPECT_TRUE(references->RemoveAll(probes.get()));
  EXPECT_EQ(Names(*references), "a,c");
  // A second call finds nothing to drop and returns false; a null argument also returns false
  // without raising.
  EXPECT_FALSE(references->RemoveAll(probes.get()));
  EXPECT_FALSE(references->RemoveAll(nullptr));

  AddNames(*list, {"a", "b", "c", "d"});
  const int live_before = TItem::Live;
  // RetainAll keeps only items equal to one in the argument. On this owning list the dropped "b"
  // and "d" are freed, so Live falls by 2.
  EXPECT_TRUE(list->RetainAll(references.get()));
  EXPECT_EQ(Names(*list), "a,c");
  EXPECT_EQ(TItem::Live, live_before - 2);
  // Nothing left to drop, so false.
  EXPECT_FALSE(list->RetainAll(references.get()));
  EXPECT_TRUE(list->ContainsAll(references.get()));
  EXPECT_FALSE(list->ContainsAll(probes.get()));
}

TEST_P(ListBehaviour, AddAllSharesAndMoveAllHandsOverTheItems) {
  auto source = NewList(true);
  AddNames(*source, {"a", "b"});
  auto references = NewList(false);
  // AddAll copies the pointers only, so the non-owning list shares the items that source owns.
  EXPECT_TRUE(references->AddAll(source.get()));
  EXPECT_EQ(Names(*references), "a,b");
  EXPECT_FALSE(references->AddAll(nullptr));

  // MoveAll hands the items over: source ends empty and no copies are made, so Live stays at 2.
  EXPECT_TRUE(list->MoveAll(source.get()));
  EXPECT_TRUE(source->IsEmpty());
  EXPECT_EQ(TItem::Live, 2);
  EXPECT_EQ(Names(*list), "a,b");
  // The shared pointers are dropped before the checks below change the list.
  references->Clear();

  list->SetDuplicates(dupIgnore);
  list->SetSorted(true);
  auto equal = NewList(true);
  AddNames(*equal, {"a"});
  // AddAll into a sorted list with dupIgnore refuses the equal "a" and returns false. The "a"
  // stays owned by equal.
  EXPECT_FALSE(list->AddAll(equal.get())) << "nothing taken in";
}

TEST_P(ListBehaviour, IteratorWalksForwardAndRemovesWhatItReturned) {
  AddNames(*list, {"a", "b", "c", "d", "e"});
  auto it = list->CreateIterator();
  // Remove before any Next has no item to remove and raises.
  EXPECT_THROW(it->Remove(true), EHalvernCollectionError);
  for (int position = 0; it->HasNext(); ++position) {
    THalvernObject* item = it->Next();
    if (position % 2 == 1) {
      // Remove with false hands back the item the last Next returned. The unique_ptr frees it at
      // the end of this pass, so Live ends with only "a" and "c".
      std::unique_ptr<THalvernObject> removed(it->Remove(false));
      EXPECT_EQ(removed.get(), item);
    } else if (ItemName(item) == "e") {
      // Remove with true frees the item and returns nullptr.
      EXPECT_EQ(it->Remove(true), nullptr);
    }
  }
  EXPECT_EQ(Names(*list), "a,c");
  EXPECT_EQ(TItem::Live, 2);
  // Past the end, Next raises instead of returning nullptr.
  EXPECT_THROW(it->Next(), EHalvernCollectionError);
  // The last returned item was already removed, so a second Remove raises.
  EXPECT_THROW(it->Remove(true), EHalvernCollectionError) << "already removed";
}

TEST_P(ListBehaviour, ListIteratorWalksBackSetsAndInserts) {
  AddNames(*list, {"a", "b", "c"});
  // The list iterator can start at any position from 0 to Count; Count lets it walk backwards over
  // every item.
  auto it = list->CreateListIterator(list->Count());
  std::string backwards;
  while (it->HasPrevious()) backwards += ItemName(it->Previous());
  EXPECT_EQ(backwards, "cba");
  // After walking back to the start, the next index is 0 and there is no previous item.
  EXPECT_EQ(it->NextIndex(), 0);
  EXPECT_THROW(it->Previous(), EHalvernCollectionError);

  it->Next();
  // Set replaces the item the last Next returned and hands the old one back.
  std::unique_ptr<THalvernObject> replaced(it->Set(new TItem("A")));
  EXPECT_EQ(ItemName(replaced.get()), "a");
  // Insert places the new item before the cursor, so the cursor moves on by one: NextIndex goes
  // from 1 to 2.
  it->Insert(new TItem("ab"));
  EXPECT_EQ(it->NextIndex(), 2);
  EXPECT_EQ(ItemName(it->Next()), "b");
  // Previous returns "b" again, so the following Remove takes "b" and frees it.
  it->Previous();
  EXPECT_EQ(it->Remove(true), nullptr);
  EXPECT_EQ(Names(*list), "A,ab,c");
  // After the removal the cursor sits before "c".
  EXPECT_EQ(ItemName(it->Next()), "c");
}

TEST_P(ListBehaviour, PackRemovesTheEmptySlots) {
  // Null slots at the start, in the middle and at the end, so Pack must close gaps of every kind.
  list->Add(nullptr);
  AddNames(*list, {"a"});
  list->Add(nullptr);
  list->Add(nullptr);
  AddNames(*list, {"b"});
  list->Pack();
  EXPECT_EQ(Names(*list), "a,b");
}

TEST_P(ListBehaviour, InsertAllPlacesTheItemsAtConsecutivePositions) {
  AddNames(*list, {"a", "d"});
  auto more = NewList(false);
  TItem b("b"), c("c");
  more->Add(&b);
  more->Add(&c);
  // The items go in at 1 and 2, ahead of "d", in the order of the source list.
  list->InsertAll(1, more.get());
  more->Clear();
  EXPECT_EQ(Names(*list), "a,b,c,d");
  // The owning list would delete these stack items, so they are taken out unfreed first.
  list->Delete(1, false);  // b and c are the test's own
  list->Delete(1, false);
}

TEST_P(ListBehaviour, ExchangeSwapsTwoPositions) {
  AddNames(*list, {"a", "b", "c", "d"});
  list->Exchange(0, 3);
  // Exchanging a position with itself leaves the list as it was.
  list->Exchange(1, 1);
  EXPECT_EQ(Names(*list), "d,b,c,a");
}

TEST_P(ListBehaviour, AssignCopiesEveryItemIntoNewObjects) {
  // The source is always a linked list, so the array list is also tested copying from the other
  // kind.
  auto source = std::make_unique<THalvernLinkedList>(true);
  AddNames(*source, {"a", "b"});
  source->Add(nullptr);
  AddNames(*list, {"old"});
  // Assign drops the old contents, freeing "old", and puts a new copy of each item in place.
  list->Assign(source.get());
  EXPECT_EQ(Names(*list), "a,b,-");
  // The copies are new objects, not the source's pointers.
  EXPECT_NE(list->GetItem(0), source->GetItem(0));
  // Two originals plus two copies; the null slot is copied as null and creates no object.
  EXPECT_EQ(TItem::Live, 4);
  // Assigning a list to itself leaves its contents as they were.
  list->Assign(list.get());
  EXPECT_EQ(Names(*list), "a,b,-");
}

TEST_P(ListBehaviour, AssignRefusesWhatItCannotCopy) {
  TItem not_a_list("x");
  // Assign accepts only a list as its source; anything else raises this message.
  EXPECT_EQ(MessageOf([&] { list->Assign(&not_a_list); }),
            "Inhaltszweisung wird nicht unterstützt.");

  TPlainObject plain;
  auto source = NewList(false);
  source->Add(&plain);
  // An item that cannot be recreated by its class makes the whole Assign raise.
  EXPECT_THROW(list->Assign(source.get()), EHalvernAssignError);

  auto references = NewList(false);
  source->Clear();
  AddNames(*source, {"a"});
  // A non-owning list refuses to make copies, since nothing would free them.
  EXPECT_THROW(references->Assign(source.get()), EHalvernAssignError)
      << "the copies would have no owner";
  // Clear(true) frees "a" even though source does not own it, which the Live check in TearDown
  // relies on.
  source->Clear(true);
}

// The third argument names each instance "Array" or "Linked" in test names.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListBehaviour,
    testing::Values(ListKind{"Array",
                             [](bool owner) -> std::unique_ptr<THalvernAbstractList> {
                               return std::make_unique<THalvernArrayList>(owner);
                             }},
                    ListKind{"Linked",
                             [](bool owner) -> std::unique_ptr<THalvernAbstractList> {
                               return std::make_unique<THalvernLinkedList>(owner);
                             }}),
    [](const testing::TestParamInfo<ListKind>& info) { return std::string(info.param.name); });

// --- the array list ------------------------------------------------------------------

class ListArray : public testing::Test {
 protected:
  // The array tests reset the shared counter as ListBehaviour does.
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0); }
};

// Capacity changes are recorded once each. The expected sequence shows growth by 4 up to 12, then
// by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95, 95 + 23 = 118.
TEST_F(ListArray, CapacityGrowsByFourThenSixteenThenAQuarter) {
  THalvernArrayList list(false);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 150; ++i) {
    list.Add(nullptr);
    if (capacities.empty() || capacities.back() != list.Capacity()) {
      capacities.push_back(list.Capacity());
    }
  }
  const std::vector<int32_t> expected = {4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183};
  EXPECT_EQ(capacities, expected);
}

TEST_F(ListArray, CapacityOutsideTheLimitsIsRefused) {
  THalvernArrayList list(false);
  // Two items, so any capacity below 2 would drop items.
  list.Add(nullptr);
  list.Add(nullptr);
  struct Case {
    int32_t capacity;
    const char* message;
  };
  const Case cases[] = {
      {1, "Kapazität der Liste ist erschöpft (1)"},
      {-1, "Kapazität der Liste ist erschöpft (-1)"},
      {134217728, "Kapazität der Liste ist erschöpft (134217728)"},
  };
  for (const Case& c : cases) {
    // Each case must raise, and the message carries the capacity that was refused. 1 is below
    // Count, -1 is negative, and 134217728 is above the limit.
    EXPECT_EQ(MessageOf([&] { list.SetCapacity(c.capacity); }), c.message);
  }
  // A refused capacity leaves the old one in place: 4, from the growth on the first Add.
  EXPECT_EQ(list.Capacity(), 4);
  // A capacity equal to Count is allowed and keeps every item.
  list.SetCapacity(2);
  EXPECT_EQ(list.Capacity(), 2);
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(ListArray, ClearReleasesTheArray) {
  THalvernArrayList list;
  for (int i = 0; i < 10; ++i) list.Add(new TItem(std::to_string(i)));
  list.Clear();
  // Clear also gives up the storage, so the capacity falls to 0.
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(TItem::Live, 0);
}

TEST_F(ListArray, SetItemFreesTheItemAnOwnerReplaces) {
  THalvernArrayList list;
  auto* a = new TItem("a");
  list.Add(a);
  // Setting the item a slot already holds must not free it, or the list would keep a freed
  // pointer.
  list.SetItem(0, a);
  EXPECT_EQ(TItem::Live, 1) << "replacing an item by itself frees nothing";
  // An owning list frees the item it replaces, so Live stays at 1.
  list.SetItem(0, new TItem("b"));
  EXPECT_EQ(TItem::Live, 1);
  EXPECT_EQ(Names(list), "b");
  // SetItem uses the same index check and message as the other index errors; Count itself is out
  // of range.
  EXPECT_EQ(MessageOf([&] { list.SetItem(1, nullptr); }),
            "Listenindex überschreitet das Maximum (1)");
}

TEST_F(ListArray, RangeForVisitsTheItemsInOrder) {
  THalvernArrayList list;
  AddNames(list, {"a", "b", "c"});
  std::string visited;
  // The array list supports begin and end, so it works in a range-for.
  for (THalvernObject* item : list) visited += ItemName(item);
  EXPECT_EQ(visited, "abc");
}

// --- the linked list -----------------------------------------------------------------

class ListLinked : public testing::Test {
 protected:
  // The linked tests reset the shared counter as the others do.
  void SetUp() override { TItem::Live = 0; }
  void TearDown() override { EXPECT_EQ(TItem::Live, 0); }
};

TEST_F(ListLinked, EveryPositionIsReachedFromEitherEnd) {
  THalvernLinkedList list;
  for (int i = 0; i < 9; ++i) list.Add(new TItem(std::to_string(i)));
  // Reading every index of nine items must give the item added at that index.
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(ItemName(list.GetItem(i)), std::to_string(i));
  // Inserting at 4 puts "x" before the item that was at 4.
  list.Insert(4, new TItem("x"));
  list.Insert(0, new TItem("first"));
  // Count is a valid Insert index and appends.
  list.Insert(list.Count(), new TItem("last"));
  EXPECT_EQ(Names(list), "first,0,1,2,3,x,4,5,6,7,8,last");
  // After the three inserts "x" sits at 5.
  list.Delete(5, true);
  list.Delete(list.Count() - 1, true);
  list.Delete(0, true);
  EXPECT_EQ(Names(list), "0,1,2,3,4,5,6,7,8");
}

// The linked list also supports begin and end for a range-for.
TEST_F(ListLinked, RangeForVisitsTheItemsInOrder) {
  THalvernLinkedList list;
  AddNames(list, {"a", "b", "c"});
  std::string visited;
  for (THalvernObject* item : list) visited += ItemName(item);
  EXPECT_EQ(visited, "abc");
}

}  // namespace
