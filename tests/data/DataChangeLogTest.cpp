// The change log: its byte layout built by hand, merging and limits, and
// playback onto a copy with conflicts and rollback.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "SampleData.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernStreamWriter.h"

namespace {

// Used both to compare a log with hand-built bytes and to check that a log reads back to the same
// bytes.
std::string LogBytes(THalvernDataChangeLog& log) {
  THalvernMemoryStream stream;
  log.SaveToStream(stream);
  return BytesOf(stream);
}

void ReadLog(THalvernDataChangeLog& log, const std::string& bytes) {
  log.LoadFromStream(*StreamOf(bytes));
}

std::string RoomDisplay(const THalvernDataObject& room) {
  return "THalvernSampleRoom (ID: " + room.IDAsString() + ")";
}

// A room's properties in the binary form, by hand.
TBytes RoomData(int64_t version, double changed, const std::string& changed_by, double created,
                const std::string& name) {
  TBytes data;
  // The empty string and the trailing LongInt 0 are the same in every room written here; only
  // version, times, changer and name vary.
  data.Int64(version).Double(changed).String(changed_by).Double(created).String("");
  data.String(name).LongInt(0);
  return data;
}

TEST(DataChangeLogBytes, EmptyLogIsFiveZeroBytes) {
  THalvernDataChangeLog log;
  // One zero byte means not overfilled, and a four-byte LongInt count of 0 follows: 1 + 4 = 5
  // bytes.
  EXPECT_EQ(LogBytes(log), std::string(5, '\0'));
}

TEST(DataChangeLogBytes, OverfilledLogIsOneByte) {
  THalvernDataChangeLog log;
  // A leading 1 marks an overfilled log and nothing follows it, so saving writes back that single
  // byte.
  ReadLog(log, TBytes().Byte(1).Str());
  EXPECT_TRUE(log.Overfilled());
  EXPECT_EQ(LogBytes(log), TBytes().Byte(1).Str());
}

TEST(DataChangeLogBytes, OneEntryOfEachKind) {
  THalvernSampleStorage storage;
  THalvernDataChangeLog& log = storage.ChangeLog();
  log.SetUserName("anna");
  log.Activate();
  THalvernDataList& rooms = storage.Rooms();
  const std::string list_name = "THalvernDataList (ID: " + rooms.IDAsString() + ")";

  THalvernSampleRoom* r1 = HalvernMakeDataObject<THalvernSampleRoom>(&storage).release();
  const double r1_created = r1->Created();
  rooms.Add(r1);
  r1->SetName("A");
  const double r1_changed = r1->Changed();
  THalvernSampleRoom* r2 = HalvernMakeDataObject<THalvernSampleRoom>(&storage).release();
  const double r2_created = r2->Created();
  const std::string r2_name = RoomDisplay(*r2);
  const TGUID r2_id = r2->ID();
  rooms.Add(r2);
  rooms.Move(r2, 0);
  rooms.Extract(r1);
  rooms.Clear();  // frees r2 without a release: the log is locked meanwhile
  const TGUID r1_id = r1->ID();
  const std::string r1_name = RoomDisplay(*r1);
  THalvernDataFree()(r1);

  // Every list entry begins with its kind byte, the user, the list's GUID, the list's display name
  // and the list's own version, which counts 1 to 5 across the list entries below.
  const auto list_head = [&](TBytes& bytes, uint8_t kind, int64_t version) -> TBytes& {
    return bytes.Byte(kind).String("anna").Guid(rooms.ID()).String(list_name).Int64(version);
  };
  TBytes expected;
  // Nine entries, in call order. Kind 0 follows each HalvernMakeDataObject, 3 each Add, 1 the
  // SetName, 6 the Move, 4 the Extract, 5 the Clear and 2 the final free.
  expected.Byte(0).LongInt(9);
  expected.Byte(0)
      .String("anna")
      .Guid(r1_id)
      .String("THalvernSampleRoom")
      .Int64(0)
      .Binary(RoomData(0, r1_created, "", r1_created, ""));
  // Add writes -1 in this slot, while Move(r2, 0) below writes 0.
  list_head(expected, 3, 1).LongInt(-1).Guid(r1_id).String(r1_name);
  // The modification carries r1's version 1, the change time and user taken after SetName, and the
  // name "A".
  expected.Byte(1).String("anna").Guid(r1_id).String(r1_name).Int64(1).Binary(
      RoomData(1, r1_changed, "anna", r1_created, "A"));
  expected.Byte(0)
      .String("anna")
      .Guid(r2_id)
      .String("THalvernSampleRoom")
      .Int64(0)
      .Binary(RoomData(0, r2_created, "", r2_created, ""));
  list_head(expected, 3, 2).LongInt(-1).Guid(r2_id).String(r2_name);
  list_head(expected, 6, 3).LongInt(0).Guid(r2_id).String(r2_name);
  list_head(expected, 4, 4).Guid(r1_id).String(r1_name);
  // Clear writes only the head, with no entry for r2, which it freed.
  list_head(expected, 5, 5);
  // Freeing the extracted r1 logs its version 2 and no property data.
  expected.Byte(2).String("anna").Guid(r1_id).String(r1_name).Int64(2);

  const std::string bytes = LogBytes(log);
  EXPECT_EQ(bytes, expected.Str());
  // And it reads back to the same bytes.
  THalvernDataChangeLog copy;
  ReadLog(copy, bytes);
  EXPECT_EQ(copy.OperationCount(), 9);
  EXPECT_EQ(LogBytes(copy), bytes);
}

TEST(DataChangeLogBytes, KindBytesAreCheckedWhenRead) {
  // The body that follows a kind-5 byte, reused as a valid tail for each kind tried.
  const TBytes clearance = TBytes().String("u").Guid(TGUID()).String("L").Int64(1);
  THalvernDataChangeLog log;
  ReadLog(log, TBytes().Byte(0).LongInt(1).Byte(5).Str() + clearance.Str());
  ASSERT_EQ(log.OperationCount(), 1);
  EXPECT_EQ(log.GetOperation(0).Kind(), okClearance);
  // Kinds 0 to 6 appear in the layout test. 7, 8 and 255 must throw rather than be skipped.
  for (uint8_t kind : {7, 8, 255}) {
    THalvernDataChangeLog other;
    EXPECT_THROW(ReadLog(other, TBytes().Byte(0).LongInt(1).Byte(kind).Str() + clearance.Str()),
                 EHalvernPersistentError)
        << int{kind};
  }
}

TEST(DataChangeLogBytes, ForgedSizesFailWithoutAllocating) {
  // The bytes are a huge count, a negative count, and a binary length near 2 GiB after a valid
  // creation head. Each must throw; the test checks only the throw.
  for (const std::string& bytes :
       {TBytes().Byte(0).LongInt(0x7FFFFFFF).Str(), TBytes().Byte(0).LongInt(-1).Str(),
        TBytes()
            .Byte(0)
            .LongInt(1)
            .Byte(0)
            .String("u")
            .Guid(TGUID())
            .String("C")
            .Int64(0)
            .LongInt(0x7FFFFFF0)
            .Str()}) {
    THalvernDataChangeLog log;
    EXPECT_THROW(ReadLog(log, bytes), EHalvernException);
  }
}

// --- merging and limits -------------------------------------------------------------

// A log of `count` modifications recorded on rooms of a scratch storage.
void RecordEdits(THalvernSampleStorage& storage, int count) {
  std::vector<THalvernSampleRoom*> rooms;
  // The rooms are added before Activate, so only the count renames are logged; 60 rooms give 60
  // entries.
  for (int i = 0; i < count; ++i) rooms.push_back(AddRoom(storage, "r"));
  storage.ChangeLog().Activate();
  for (int i = 0; i < count; ++i) rooms[static_cast<size_t>(i)]->SetName("edit");
}

TEST(DataChangeLogMerge, TwoSixtiesIntoAHundredOverfill) {
  THalvernSampleStorage a;
  THalvernSampleStorage b;
  RecordEdits(a, 60);
  RecordEdits(b, 60);
  ASSERT_EQ(a.ChangeLog().OperationCount(), 60);
  THalvernDataChangeLog merged;
  merged.SetOperationLimit(100);
  merged.Add(&a.ChangeLog());
  EXPECT_EQ(merged.OperationCount(), 60);
  // 60 + 60 = 120 passes the limit of 100, so the log is marked overfilled and drops every entry
  // it held.
  merged.Add(&b.ChangeLog());
  EXPECT_TRUE(merged.Overfilled());
  EXPECT_TRUE(merged.IsEmpty());
  THalvernSampleStorage target;
  try {
    // An overfilled log refuses playback with a too-many-changes conflict.
    merged.Playback(target);
    FAIL() << "no conflict";
  } catch (const EHalvernDataConflict& conflict) {
    EXPECT_EQ(conflict.ConflictType(), ctTooMuchChanges);
    EXPECT_STREQ(conflict.what(), "Die Zahl der abzugleichenden Änderungen ist zu groß");
  }
}

TEST(DataChangeLogMerge, ReadingPastTheLimitOverfills) {
  THalvernSampleStorage a;
  RecordEdits(a, 60);
  const std::string bytes = LogBytes(a.ChangeLog());
  THalvernDataChangeLog log;
  log.SetOperationLimit(100);
  ReadLog(log, bytes);
  EXPECT_EQ(log.OperationCount(), 60);
  // Loading appends to the entries already held: 60 + 60 = 120 > 100 overfills.
  ReadLog(log, bytes);
  EXPECT_TRUE(log.Overfilled());
  EXPECT_TRUE(log.IsEmpty());
}

// A log past its limit is read to its end all the same: what follows it in
// the stream is read from where it begins.
TEST(DataChangeLogMerge, ReadingPastTheLimitLeavesTheStreamAfterTheLog) {
  THalvernSampleStorage a;
  RecordEdits(a, 3);
  THalvernMemoryStream stream;
  a.ChangeLog().SaveToStream(stream);
  {
    THalvernStreamWriter after(stream);
    after.WriteString(std::string_view("after the log"));
    after.WriteLongInt(4711);
    after.FlushBuffer();
  }
  struct TCase {
    const char* Name;
    int32_t Limit;
    int EntriesPresent;
    bool Overfilled;
    int32_t Count;
  };
  // A limit of 0 is unlimited. A limit equal to the 3 read keeps them. With 2 present and 3 read,
  // 5 passes the limit of 4, and the log ends empty and overfilled.
  for (const TCase& c : std::vector<TCase>{{"unlimited", 0, 0, false, 3},
                                           {"at the limit", 3, 0, false, 3},
                                           {"more than the limit", 2, 0, true, 0},
                                           {"the limit passed with those present", 4, 2, true, 0},
                                           {"the limit of one", 1, 0, true, 0}}) {
    SCOPED_TRACE(c.Name);
    THalvernSampleStorage present;
    RecordEdits(present, c.EntriesPresent);
    THalvernDataChangeLog log;
    log.Add(&present.ChangeLog());
    // The entries already present are added before the limit is set, so they count toward it when
    // the stream is read.
    log.SetOperationLimit(c.Limit);
    stream.SetPosition(0);
    log.LoadFromStream(stream);
    EXPECT_EQ(log.Overfilled(), c.Overfilled);
    EXPECT_EQ(log.OperationCount(), c.Count);
    // Finding exactly the trailing string and 4711 shows the loader used up the log's bytes and no
    // more, even when overfilled.
    THalvernStreamReader reader(stream);
    EXPECT_EQ(reader.ReadString(), "after the log");
    EXPECT_EQ(reader.ReadLongInt(), 4711);
    EXPECT_FALSE(reader.CanRead());
  }
}

// An overfilled log's entries are still checked as they are read: a broken
// entry behind the limit is a broken stream, not an overfilled log.
TEST(DataChangeLogMerge, ABrokenEntryPastTheLimitIsStillABrokenStream) {
  const TBytes clearance = TBytes().String("u").Guid(TGUID()).String("L").Int64(1);
  // The count is 2 with a limit of 1, so the second entry lies past the limit. It gets an unknown
  // kind 9 in one case and is cut off after the user in the other.
  const std::string two_entries = TBytes().Byte(0).LongInt(2).Byte(5).Str() + clearance.Str();
  for (const std::string& bytes : {two_entries + TBytes().Byte(9).Str() + clearance.Str(),
                                   two_entries + TBytes().Byte(5).String("u").Str()}) {
    THalvernDataChangeLog log;
    log.SetOperationLimit(1);
    EXPECT_THROW(ReadLog(log, bytes), EHalvernException);
  }
}

TEST(DataChangeLogMerge, UnlimitedLogTakesCopies) {
  THalvernSampleStorage a;
  RecordEdits(a, 3);
  THalvernDataChangeLog merged;
  merged.Add(&a.ChangeLog());
  // A null log is accepted and adds nothing, so the count stays 3.
  merged.Add(nullptr);
  ASSERT_EQ(merged.OperationCount(), 3);
  // The entries are separate copies, yet they save to the same bytes.
  EXPECT_NE(&merged.GetOperation(0), &a.ChangeLog().GetOperation(0));
  EXPECT_EQ(LogBytes(merged), LogBytes(a.ChangeLog()));
}

}  // namespace
