// What the change log records for each kind of edit, and in which order.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SampleData.h"

namespace {

// Collects the kind of every log entry in index order, so a case can compare the whole sequence at
// once; an empty log gives an empty vector, which is what the cases expecting no entries compare
// against.
std::vector<int> Kinds(THalvernDataChangeLog& log) {
  std::vector<int> kinds;
  for (int32_t i = 0; i < log.OperationCount(); ++i) kinds.push_back(log.GetOperation(i).Kind());
  return kinds;
}

// One parametrised case. Only the entries left by Act are compared: Arrange runs while the log is
// still inactive, so its edits leave nothing behind.
struct TRecordingCase {
  const char* Name;
  // Prepares the storage with the log inactive.
  std::function<void(THalvernSampleStorage&)> Arrange;
  // Edits with the log active.
  std::function<void(THalvernSampleStorage&)> Act;
  // The entry kinds, in log order, that Act must leave; an empty vector means Act must record
  // nothing at all.
  std::vector<int> Expected;
};

// A function-local static, so the vector is built once on first use and stays alive for the suite
// instantiation below, which reads it by reference.
const std::vector<TRecordingCase>& Cases() {
  static const std::vector<TRecordingCase> cases = {
      {"CreateWithOwnerThenAdd",
       [](THalvernSampleStorage&) {},
       [](THalvernSampleStorage& s) {
         // The storage is handed in as owner when the room is made; the log still shows the
         // creation before the insertion.
         s.Rooms().Add(HalvernMakeDataObject<THalvernSampleRoom>(&s).release());
       },
       {okCreation, okInsertion}},
      {"CreateWithoutOwnerThenAdd",
       [](THalvernSampleStorage&) {},
       [](THalvernSampleStorage& s) {
         // Without an owner at creation, the same two entries appear in the same order. The
         // creation shows up once Add places the room in the storage, as the registration test
         // further down also shows.
         s.Rooms().Add(HalvernMakeDataObject<THalvernSampleRoom>().release());
       },
       {okCreation, okInsertion}},
      {"ModifyTwice",
       [](THalvernSampleStorage& s) { AddRoom(s, "A"); },
       [](THalvernSampleStorage& s) {
         // The room added in Arrange is the only item, so index 0 is it.
         auto* room = static_cast<THalvernSampleRoom*>(s.Rooms().Item(0));
         room->SetName("B");
         // A second change to the same object does not add an entry: both changes fold into the
         // one modification, whose version the detail test below shows rising by two.
         room->SetName("C");
       },
       {okModification}},
      {"CreateThenFree",
       [](THalvernSampleStorage&) {},
       [](THalvernSampleStorage& s) { HalvernMakeDataObject<THalvernSampleRoom>(&s).reset(); },
       {}},
      {"MoveZeroToZero",
       [](THalvernSampleStorage& s) {
         // Two rooms are present so that index 0 is valid. Even a move of index 0 onto itself is
         // expected to leave a move entry; the Insert case that follows expects an insert of an
         // item already present to leave none.
         AddRoom(s, "A");
         AddRoom(s, "B");
       },
       [](THalvernSampleStorage& s) { s.Rooms().Move(0, 0); },
       {okMove}},
      {"InsertPresentGuid",
       [](THalvernSampleStorage& s) { AddRoom(s, "A"); },
       [](THalvernSampleStorage& s) { s.Rooms().Insert(0, s.Rooms().Item(0)); },
       {}},
      {"DestroyOwningList",
       [](THalvernSampleStorage&) {},
       [](THalvernSampleStorage& s) {
         // Passing true makes an owning list; its destruction is what this case measures.
         auto list = HalvernMakeDataObject<THalvernDataList>(&s, true);
         list->Add(HalvernMakeDataObject<THalvernSampleRoom>().release());
         // Both rooms are made without an owner and handed to the list through release, so the
         // list holds them from here on.
         list->Add(HalvernMakeDataObject<THalvernSampleRoom>().release());
         // Drops the creation and insertion entries from building the list, so that only the
         // entries from destroying it are compared.
         s.ChangeLog().Clear();
         // Destroying the owning list leaves one release entry per item it held, so two here.
         list.reset();
       },
       {okRelease, okRelease}},
      {"ExchangeIsTwoMoves",
       [](THalvernSampleStorage& s) {
         AddRoom(s, "A");
         AddRoom(s, "B");
         // Three rooms, so that Exchange(0, 2) swaps the two ends around a middle item. The swap
         // is logged as two move entries, not as one entry of its own.
         AddRoom(s, "C");
       },
       [](THalvernSampleStorage& s) { s.Rooms().Exchange(0, 2); },
       {okMove, okMove}},
      {"ImportRecordsCreation",
       [](THalvernSampleStorage&) {},
       [](THalvernSampleStorage& s) {
         // A separate storage whose log is never activated, so adding its room records nothing
         // here.
         THalvernSampleStorage other;
         AddRoom(other, "Other");
         // The import lands in the active log of `s` as three entries: creation, insertion and
         // modification, in that order.
         s.Rooms().Import(other.Rooms());
       },
       {okCreation, okInsertion, okModification}},
      {"NestedChangeModifiesOwnerFirst",
       [](THalvernSampleStorage& s) { AddLesson(*AddTeacher(s, "T"), "Maths"); },
       [](THalvernSampleStorage& s) {
         // The teacher and lesson come from Arrange and are each at index 0 of their lists.
         auto& teacher = static_cast<THalvernSampleTeacher&>(*s.Teachers().Item(0));
         auto& lesson = static_cast<THalvernSampleLesson&>(*teacher.Lessons().Item(0));
         lesson.SetHours(2);
         // Four modification entries are expected, against one for two changes of a top-level room
         // in ModifyTwice. Edits beneath an owner therefore leave entries beyond the lesson's own,
         // and by the case's name the owner's comes first.
         lesson.SetHours(3);
       },
       {okModification, okModification, okModification, okModification}},
  };
  return cases;
}

class DataRecording : public testing::TestWithParam<TRecordingCase> {};

// The order is essential: Arrange, then Activate, then Act. Activating earlier would put Arrange's
// entries into the compared sequence.
TEST_P(DataRecording, RecordsTheEntriesOfTheEdit) {
  THalvernSampleStorage storage;
  GetParam().Arrange(storage);
  storage.ChangeLog().Activate();
  GetParam().Act(storage);
  EXPECT_EQ(Kinds(storage.ChangeLog()), GetParam().Expected);
}

// The case's Name becomes the test's name, so each Name must be a valid test identifier and unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, DataRecording, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<TRecordingCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(DataRecordingDetails, TwoModificationsLeaveOneEntryTwoVersionsUp) {
  THalvernSampleStorage storage;
  THalvernSampleRoom* room = AddRoom(storage, "A");
  // The version is read before any logged edit, so the check below can count the changes relative
  // to it.
  const int64_t start = room->Version();
  storage.ChangeLog().Activate();
  // The user name set on the log is stamped both on the entry and on the object's ChangedBy.
  storage.ChangeLog().SetUserName("anna");
  room->SetName("B");
  room->SetName("C");
  // ASSERT rather than EXPECT, so the test stops before GetOperation(0) and the cast when the
  // count is wrong.
  ASSERT_EQ(storage.ChangeLog().OperationCount(), 1);
  auto& entry = static_cast<THalvernDataModification&>(storage.ChangeLog().GetOperation(0));
  // Two changes raise the version twice while only one entry is kept. For example, a start version
  // of 1 leaves both the entry and the room at 3.
  EXPECT_EQ(entry.ObjectVersion, start + 2);
  EXPECT_EQ(room->Version(), start + 2);
  EXPECT_EQ(entry.UserName, "anna");
  EXPECT_EQ(room->ChangedBy(), "anna");
  EXPECT_TRUE(storage.Modified());
}

TEST(DataRecordingDetails, ObjectMadeWithoutOwnerIsRegisteredWhenAdded) {
  THalvernSampleStorage storage;
  storage.ChangeLog().Activate();
  // The teacher has no owner yet, so nothing can be registered until it is added.
  auto teacher = HalvernMakeDataObject<THalvernSampleTeacher>();
  THalvernSampleTeacher* raw = teacher.get();
  storage.Teachers().Add(teacher.release());
  EXPECT_EQ(storage.ObjectRegistry().GetObject(raw->ID()), raw);
  // Adding also registers the lists owned by the teacher, not just the teacher itself.
  EXPECT_EQ(storage.ObjectRegistry().GetObject(raw->Lessons().ID()), &raw->Lessons());
  // The first entry is the creation, cast after the fact; its ID and class name must match the
  // added teacher.
  auto& creation = static_cast<THalvernDataCreation&>(storage.ChangeLog().GetOperation(0));
  EXPECT_EQ(creation.ObjectID, raw->ID());
  EXPECT_EQ(creation.ObjectClassName, "THalvernSampleTeacher");
}

TEST(DataRecordingDetails, FailedListChangeDropsItsEntry) {
  class TFailingList : public THalvernDataList {
   public:
    using THalvernDataList::THalvernDataList;

   protected:
    // The hook throws before anything is stored, which exercises the rollback of an insertion that
    // is already under way.
    void BeforeInsert(int32_t, THalvernDataObject*) override { throw EHalvernException("refused"); }
  };
  THalvernSampleStorage storage;
  // False, unlike the owning list made with true in DestroyOwningList, so this list never takes
  // over the room that Rooms holds.
  auto list = HalvernMakeDataObject<TFailingList>(&storage, false);
  THalvernSampleRoom* room = AddRoom(storage, "A");
  storage.ChangeLog().Activate();
  EXPECT_THROW(list->Add(room), EHalvernException);
  // The failed Add must leave neither a log entry nor an item behind.
  EXPECT_TRUE(storage.ChangeLog().IsEmpty());
  EXPECT_EQ(list->Count(), 0);
}

TEST(DataRecordingDetails, InactiveOrLockedLogRecordsNothing) {
  THalvernSampleStorage storage;
  AddRoom(storage, "A");
  // A fresh log is inactive, so the first room leaves no entry.
  EXPECT_TRUE(storage.ChangeLog().IsEmpty());
  storage.ChangeLog().Activate();
  // While locked, an active log records nothing.
  storage.ChangeLog().Lock();
  AddRoom(storage, "B");
  EXPECT_TRUE(storage.ChangeLog().IsEmpty());
  storage.ChangeLog().Unlock();
  AddRoom(storage, "C");
  // Once unlocked, the same log records again.
  EXPECT_FALSE(storage.ChangeLog().IsEmpty());
}

TEST(DataLists, AddKeepsDuplicatesInsertDoesNot) {
  THalvernSampleStorage storage;
  THalvernSampleRoom* room = AddRoom(storage, "A");
  storage.Favourites().Add(room);
  storage.Favourites().Add(room);
  // Add keeps a duplicate, but Insert of an item already present is refused, so the count stays at
  // 2.
  storage.Favourites().Insert(0, room);
  EXPECT_EQ(storage.Favourites().Count(), 2);
}

TEST(DataLists, SortRecordsItsSwapsAndOrders) {
  THalvernSampleStorage storage;
  // Starts unsorted as D, B, A, C, so the sort has to move items.
  for (const char* name : {"D", "B", "A", "C"}) AddRoom(storage, name);
  storage.ChangeLog().Activate();
  // The comparator returns a three-way int from std::string::compare, negative when a sorts first,
  // not a bool.
  storage.Rooms().Sort([](const THalvernDataObject* a, const THalvernDataObject* b) {
    return static_cast<const THalvernSampleRoom*>(a)->Name().compare(
        static_cast<const THalvernSampleRoom*>(b)->Name());
  });
  std::string order;
  for (THalvernDataObject* item : storage.Rooms().Items()) {
    order += static_cast<THalvernSampleRoom*>(item)->Name();
  }
  EXPECT_EQ(order, "ABCD");
  // Only checks that the sort left some entry; the exact moves are not fixed here.
  EXPECT_FALSE(storage.ChangeLog().IsEmpty());
}

TEST(DataLists, SetOperationsCompareByGuid) {
  THalvernSampleStorage storage;
  THalvernSampleRoom* a = AddRoom(storage, "A");
  THalvernSampleRoom* b = AddRoom(storage, "B");
  // A non-owning helper list holding only b, used as the other operand.
  auto other = HalvernMakeDataObject<THalvernDataList>(&storage, false);
  other->Add(b);
  EXPECT_TRUE(storage.Favourites().Merge(storage.Rooms()));
  // Merge returns true only when it added something; the second call finds every room present and
  // returns false.
  EXPECT_FALSE(storage.Favourites().Merge(storage.Rooms()));
  EXPECT_TRUE(storage.Favourites().ContainsAll(*other));
  // Removes b and returns true, which leaves a alone at index 0.
  EXPECT_TRUE(storage.Favourites().RemoveAll(*other));
  EXPECT_EQ(storage.Favourites().IndexOf(a), 0);
  EXPECT_EQ(storage.Favourites().Find(b->ID()), nullptr);
  // a is not in `other` and b is already gone, so RetainAll removes a, returns true and empties
  // the list.
  EXPECT_TRUE(storage.Favourites().RetainAll(*other));
  EXPECT_TRUE(storage.Favourites().IsEmpty());
}

TEST(DataLists, DisplayNameOfAListNamesItsOwner) {
  THalvernSampleStorage storage;
  THalvernSampleTeacher* teacher = AddTeacher(storage, "T");
  // A list directly under the storage shows no owner part.
  EXPECT_EQ(storage.Rooms().DisplayName(),
            "THalvernDataList (ID: " + storage.Rooms().IDAsString() + ")");
  // A list inside a teacher appends " von " and the teacher's own display text.
  EXPECT_EQ(teacher->Lessons().DisplayName(),
            "THalvernDataList (ID: " + teacher->Lessons().IDAsString() + ") von " +
                "THalvernSampleTeacher (ID: " + teacher->IDAsString() + ")");
}

TEST(DataRegistries, SecondClassRegistryIsRefused) {
  // Makes sure the singleton exists before a second one is constructed.
  THalvernDataClassRegistry::Instance();
  // Constructing another registry while the instance exists throws.
  EXPECT_THROW(THalvernDataClassRegistry(), EHalvernSingletonError);
  EXPECT_TRUE(THalvernDataClassRegistry::Instance().ContainsClass("THalvernSampleRoom"));
  EXPECT_EQ(THalvernDataClassRegistry::Instance().GetClass("TNoSuchClass"), nullptr);
}

TEST(DataRegistries, ChangeIdMovesTheRegistryEntry) {
  THalvernSampleStorage storage;
  THalvernSampleRoom* room = AddRoom(storage, "A");
  const TGUID old_id = room->ID();
  const TGUID new_id = TGUID::Create();
  // Changing the ID moves the registry entry: the old ID no longer resolves, and the new one
  // resolves to the same object.
  room->ChangeID(new_id);
  EXPECT_EQ(storage.ObjectRegistry().GetObject(old_id), nullptr);
  EXPECT_EQ(storage.ObjectRegistry().GetObject(new_id), room);
}

}  // namespace
