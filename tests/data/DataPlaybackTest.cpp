// Playback of a change log onto a copy: scripted random edits, each conflict
// kind with the target restored byte for byte, and the releases of objects a
// list of the target still holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "SampleData.h"
#include "foundation/HalvernBuiltInText.h"

namespace {

// What two copies must agree on after playback: identities, versions and
// content, but not the change stamps (playback stamps its own).
std::string ContentOf(THalvernSampleStorage& storage) {
  // Prints list GUIDs with item GUIDs in order, room and teacher fields with versions, lessons and
  // reference targets; it leaves out list versions and stamps, so copies match without identical
  // change times.
  std::ostringstream out;
  const auto ids = [&](THalvernDataList& list) {
    out << list.IDAsString() << "[";
    for (THalvernDataObject* item : list.Items()) out << item->IDAsString() << " ";
    out << "]";
  };
  ids(storage.Rooms());
  for (THalvernDataObject* item : storage.Rooms().Items()) {
    auto* room = static_cast<THalvernSampleRoom*>(item);
    out << room->Name() << "/" << room->Capacity() << "/" << room->Version() << ";";
  }
  ids(storage.Favourites());
  ids(storage.Teachers());
  for (THalvernDataObject* item : storage.Teachers().Items()) {
    auto* teacher = static_cast<THalvernSampleTeacher*>(item);
    out << teacher->Name() << "/" << teacher->Version() << "/" << teacher->Values().Number << "/"
        << (teacher->HomeRoom() ? teacher->HomeRoom()->IDAsString() : "-");
    ids(teacher->Lessons());
    for (THalvernDataObject* lesson_item : teacher->Lessons().Items()) {
      auto* lesson = static_cast<THalvernSampleLesson*>(lesson_item);
      // int{} prints the hours as a number; streaming the byte as is would print it as a
      // character.
      out << lesson->Subject() << "/" << int{lesson->Hours()} << ";";
    }
    ids(teacher->Rooms());
  }
  return out.str();
}

void CopyInto(THalvernSampleStorage& source, THalvernSampleStorage& target) {
  // A binary round trip, so the target gets the same GUIDs for every list and object.
  LoadBinary(target, Binary(source));
}

// Random edits of every kind the log records. References name only the three
// rooms the storage starts with, which are never deleted.
class TEditor {
 public:
  // Precondition: the storage holds at least three rooms; the first three are the kept rooms, held
  // by pointer so Move does not lose them.
  TEditor(THalvernSampleStorage& storage, unsigned seed) : FStorage(storage), FRandom(seed) {
    for (int32_t i = 0; i < 3; ++i) FKept.push_back(FStorage.Rooms().Item(i));
  }

  // Pick(10) chooses one of ten cases, 0 to 9; 9 falls to default.
  void Edit() {
    switch (Pick(10)) {
      case 0:
        AddRoom(FStorage, "room" + std::to_string(Pick(1000)));
        break;
      case 1:
        // Rooms() is never zero, as the kept rooms are never deleted, so Pick never gets a bound
        // of zero.
        RoomAt(Pick(Rooms()))->SetCapacity(static_cast<int32_t>(Pick(500)));
        break;
      case 2: {
        const auto index = static_cast<int32_t>(Pick(Rooms()));
        // Only rooms outside the kept three are deleted; no favourite, home room or teacher room
        // ever names one of them.
        if (!IsKept(FStorage.Rooms().Item(index))) FStorage.Rooms().Delete(index);
        break;
      }
      case 3:
        FStorage.Rooms().Move(static_cast<int32_t>(Pick(Rooms())),
                              static_cast<int32_t>(Pick(Rooms())));
        break;
      case 4:
        AddTeacher(FStorage, "teacher" + std::to_string(Pick(1000)));
        break;
      case 5: {
        THalvernSampleValues values = Teacher().Values();
        values.Number = static_cast<int32_t>(Pick(100000));
        Teacher().SetValues(values);
        Teacher().SetHomeRoom(KeptRoom());
        break;
      }
      case 6:
        AddLesson(Teacher(), "subject" + std::to_string(Pick(50)));
        break;
      case 7: {
        THalvernDataList& lessons = Teacher().Lessons();
        // A teacher may have lost all lessons to earlier deletes, and Pick(0) would wrap its bound
        // around.
        if (lessons.Count() == 0) break;
        if (Pick(2) == 0) {
          lessons.Delete(static_cast<int32_t>(Pick(static_cast<uint32_t>(lessons.Count()))));
        } else {
          static_cast<THalvernSampleLesson*>(lessons.Item(0))
              ->SetHours(static_cast<uint8_t>(Pick(10)));
        }
        break;
      }
      case 8:
        // Merge, not Add: playback inserts an object a list holds only once.
        FStorage.Favourites().Merge(KeptRoom());
        Teacher().Rooms().Merge(KeptRoom());
        break;
      default:
        if (FStorage.Favourites().Count() > 0) FStorage.Favourites().Delete(0);
        break;
    }
  }

 private:
  // Gives a value from 0 to bound - 1; bound must not be zero, as bound - 1 would wrap around to
  // the largest value.
  uint32_t Pick(uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(FRandom);
  }
  uint32_t Rooms() { return static_cast<uint32_t>(FStorage.Rooms().Count()); }
  THalvernSampleRoom* RoomAt(uint32_t index) {
    return static_cast<THalvernSampleRoom*>(FStorage.Rooms().Item(static_cast<int32_t>(index)));
  }
  // No case deletes a teacher, so with Populate's two teachers the list is never empty here.
  THalvernSampleTeacher& Teacher() {
    THalvernDataList& teachers = FStorage.Teachers();
    return *static_cast<THalvernSampleTeacher*>(
        teachers.Item(static_cast<int32_t>(Pick(static_cast<uint32_t>(teachers.Count())))));
  }

  // The rooms that references may name: never deleted, so no list or
  // property is left with a freed room.
  bool IsKept(const THalvernDataObject* room) const {
    return std::find(FKept.begin(), FKept.end(), room) != FKept.end();
  }
  THalvernSampleRoom* KeptRoom() {
    return static_cast<THalvernSampleRoom*>(FKept[Pick(static_cast<uint32_t>(FKept.size()))]);
  }

  THalvernSampleStorage& FStorage;
  std::mt19937 FRandom;
  std::vector<THalvernDataObject*> FKept;
};

// A storage with three rooms, two teachers with a lesson each, a favourite.
void Populate(THalvernSampleStorage& storage) {
  // R1, the first room, becomes both a kept room and the one favourite, so the favourite is never
  // a room that can be deleted.
  for (const char* name : {"R1", "R2", "R3"}) AddRoom(storage, name);
  for (const char* name : {"T1", "T2"}) AddLesson(*AddTeacher(storage, name), "Maths");
  storage.Favourites().Add(storage.Rooms().Item(0));
}

TEST(DataPlayback, RandomEditsPlayedBackLeaveEqualCopies) {
  for (unsigned seed : {1u, 14u, 2026u}) {
    THalvernSampleStorage a;
    Populate(a);
    THalvernSampleStorage b;
    // The copy is made before the log is activated, so the log holds only the edits made after
    // this point.
    CopyInto(a, b);
    ASSERT_EQ(ContentOf(a), ContentOf(b));
    a.ChangeLog().SetUserName("anna");
    a.ChangeLog().Activate();
    TEditor editor(a, seed);
    for (int i = 0; i < 300; ++i) editor.Edit();
    // Travel as bytes, as between peers.
    THalvernMemoryStream stream;
    // The log travels compressed and is read into a separate log object before playback.
    a.ChangeLog().SaveToZipStream(stream);
    stream.SetPosition(0);
    THalvernDataChangeLog received;
    received.LoadFromZipStream(stream);
    // Locked while playback runs, so b's own log records nothing, as IsEmpty checks afterwards.
    b.ChangeLog().Lock();
    EXPECT_TRUE(received.Playback(b));
    b.ChangeLog().Unlock();
    EXPECT_TRUE(ContentOf(b) == ContentOf(a)) << "seed " << seed;
    EXPECT_TRUE(b.ChangeLog().IsEmpty());
    EXPECT_EQ(b.LooseCount(), 0u);
  }
}

// Playback returns false when the log holds no operations.
TEST(DataPlayback, EmptyLogReturnsFalse) {
  THalvernSampleStorage target;
  THalvernDataChangeLog log;
  EXPECT_FALSE(log.Playback(target));
}

struct TConflictCase {
  const char* Name;
  // Edits on the source (log active) and, before playback, on the target.
  std::function<void(THalvernSampleStorage& source)> SourceEdit;
  std::function<void(THalvernSampleStorage& target)> TargetEdit;
  THalvernDataConflictType Expected;
  const char* Message;  // with %s for the room's display name, or nullptr
};

const std::vector<TConflictCase>& ConflictCases() {
  // Each case edits the target apart from the source; playback of the source's log must then meet
  // the change and throw the expected kind.
  static const std::vector<TConflictCase> cases = {
      {"ObjectMissing", [](THalvernSampleStorage& s) { Room(s, 0).SetName("new"); },
       [](THalvernSampleStorage& t) {
         // Favourites holds room 0, so it is cleared before the room is deleted.
         t.Favourites().Clear();
         t.Rooms().Delete(0);
       },
       ctObjectMissing, "%s existiert nicht mehr in der Zieldatenmenge"},
      {"ObjectListMissing",
       [](THalvernSampleStorage& s) {
         auto& teacher = *static_cast<THalvernSampleTeacher*>(s.Teachers().Item(0));
         // The edit goes to the first teacher's Lessons list, which the target loses by deleting
         // that teacher.
         teacher.Lessons().Add(HalvernMakeDataObject<THalvernSampleLesson>().release());
       },
       [](THalvernSampleStorage& t) { t.Teachers().Delete(0); }, ctObjectListMissing, nullptr},
      {"ObjectModified", [](THalvernSampleStorage& s) { Room(s, 0).SetName("mine"); },
       [](THalvernSampleStorage& t) {
         // The target's own edit is recorded under "bert", which the conflict message names.
         t.ChangeLog().SetUserName("bert");
         t.ChangeLog().Activate();
         Room(t, 0).SetName("theirs");
         t.ChangeLog().Deactivate();
       },
       ctObjectModified, "\"%s\" wurde bereits von Benutzer \"bert\" modifiziert."},
      {"ObjectListModified",
       [](THalvernSampleStorage& s) { s.Favourites().Add(s.Rooms().Item(1)); },
       [](THalvernSampleStorage& t) {
         // Both sides add a different room to Favourites while logging.
         t.ChangeLog().Activate();
         t.Favourites().Add(t.Rooms().Item(2));
         t.ChangeLog().Deactivate();
       },
       ctObjectListModified, nullptr},
  };
  return cases;
}

class DataPlaybackConflict : public testing::TestWithParam<TConflictCase> {};

TEST_P(DataPlaybackConflict, RaisesAndLeavesTheTargetAsItWas) {
  THalvernSampleStorage source;
  Populate(source);
  THalvernSampleStorage target;
  CopyInto(source, target);
  GetParam().TargetEdit(target);
  source.ChangeLog().Activate();
  // An edit that applies cleanly first, so that the rollback has work to do.
  AddRoom(source, "applied");
  GetParam().SourceEdit(source);
  // Set before the snapshot, so the test can see that the rollback keeps this flag as it was.
  target.SetModified(true);
  const std::string before = Binary(target);
  target.ChangeLog().Lock();
  try {
    source.ChangeLog().Playback(target);
    FAIL() << "no conflict";
  } catch (const EHalvernDataConflict& conflict) {
    EXPECT_EQ(conflict.ConflictType(), GetParam().Expected);
    if (GetParam().Message != nullptr) {
      EXPECT_EQ(
          conflict.what(),
          HalvernBuiltInFormat(GetParam().Message,
                               {"THalvernSampleRoom (ID: " + Room(source, 0).IDAsString() + ")"}));
    }
  }
  target.ChangeLog().Unlock();
  // The rollback must also undo the room added by the edit that applied cleanly.
  EXPECT_EQ(Binary(target), before);
  EXPECT_TRUE(target.Modified());
  // The storage must leave the playback state even when playback ends in a conflict.
  EXPECT_FALSE(target.InState(dssPlayback));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataPlaybackConflict, testing::ValuesIn(ConflictCases()),
                         [](const testing::TestParamInfo<TConflictCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(DataPlayback, CreationOfAPresentGuidIsRefused) {
  THalvernSampleStorage source;
  Populate(source);
  source.ChangeLog().Activate();
  AddRoom(source, "twice");
  THalvernSampleStorage target;
  // The copy is made after the room was added, so the target already has the GUID the log would
  // create.
  CopyInto(source, target);  // already has the new room
  const std::string before = Binary(target);
  const size_t registered = target.ObjectRegistry().Count();
  target.ChangeLog().Lock();
  try {
    source.ChangeLog().Playback(target);
    FAIL() << "no conflict";
  } catch (const EHalvernDataConflict& conflict) {
    EXPECT_EQ(conflict.ConflictType(), ctSemanticConflict);
  }
  EXPECT_EQ(Binary(target), before);
  // The refused creation must not leave a registration behind either.
  EXPECT_EQ(target.ObjectRegistry().Count(), registered);
}

TEST(DataPlayback, ReleaseTakesTheObjectOutOfTheTargetsLists) {
  THalvernSampleStorage source;
  Populate(source);
  THalvernSampleStorage target;
  CopyInto(source, target);
  const TGUID id = Room(source, 0).ID();
  // The source lets go of the room without telling its lists' peers.
  source.Favourites().Clear();
  THalvernDataObject* room = source.Rooms().Extract(0);
  source.ChangeLog().Activate();
  // Freeing the extracted room is what the log records as the release.
  THalvernDataFree()(room);
  ASSERT_EQ(source.ChangeLog().GetOperation(0).Kind(), okRelease);
  target.ChangeLog().Activate();
  // The target's log is active but locked, so playback must add no entries to it.
  const int32_t entries = target.ChangeLog().OperationCount();
  target.ChangeLog().Lock();
  EXPECT_TRUE(source.ChangeLog().Playback(target));
  target.ChangeLog().Unlock();
  EXPECT_EQ(target.ObjectRegistry().GetObject(id), nullptr);
  // The target still had the room in Rooms and Favourites; playback of the release removes it from
  // both.
  EXPECT_FALSE(target.Rooms().Contains(id));
  EXPECT_FALSE(target.Favourites().Contains(id));
  EXPECT_EQ(target.ChangeLog().OperationCount(), entries);
}

TEST(DataPlayback, DeletionFromAnOwningListLeavesNoReferenceBehind) {
  THalvernSampleStorage source;
  Populate(source);
  THalvernSampleStorage target;
  CopyInto(source, target);
  const TGUID id = source.Rooms().Item(2)->ID();
  // Favourites now holds rooms 0 and 2; after playback only room 0 is left, hence a count of one.
  target.Favourites().Add(target.Rooms().Item(2));  // only the target refers to it
  source.ChangeLog().Activate();
  source.Rooms().Delete(2);
  target.ChangeLog().Lock();
  EXPECT_TRUE(source.ChangeLog().Playback(target));
  EXPECT_EQ(target.ObjectRegistry().GetObject(id), nullptr);
  EXPECT_FALSE(target.Favourites().Contains(id));
  EXPECT_EQ(target.Favourites().Count(), 1);
}

TEST(DataPlayback, InsertionOfAHeldObjectChangesNothing) {
  THalvernSampleStorage source;
  Populate(source);
  THalvernSampleStorage target;
  CopyInto(source, target);
  source.ChangeLog().Activate();
  // Both sides add room 1 to Favourites, so the insertion played back meets a list that already
  // holds it.
  source.Favourites().Add(source.Rooms().Item(1));
  target.Favourites().Add(target.Rooms().Item(1));
  target.Favourites().SetVersion(50);
  const std::string before = ContentOf(target);
  EXPECT_TRUE(source.ChangeLog().Playback(target));
  EXPECT_EQ(ContentOf(target), before);
}

TEST(DataPlayback, UnlockedTargetRecordsTheChangesAgain) {
  THalvernSampleStorage source;
  Populate(source);
  THalvernSampleStorage target;
  CopyInto(source, target);
  source.ChangeLog().Activate();
  source.Rooms().Move(2, 0);
  // Active and not locked, so the move played back is recorded once more in the target's log.
  target.ChangeLog().Activate();
  EXPECT_TRUE(source.ChangeLog().Playback(target));
  ASSERT_EQ(target.ChangeLog().OperationCount(), 1);
  EXPECT_EQ(target.ChangeLog().GetOperation(0).Kind(), okMove);
  EXPECT_TRUE(target.Modified());
}

}  // namespace
