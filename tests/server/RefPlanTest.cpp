/*
 * Tests the reference plan loader against the bundled demo file and against small plans that are
 * broken on purpose. The demo tests load the JSON file directly and check its counts, its weekday
 * and change-day coverage, and that no teacher or room holds two lessons in one slot. The
 * parameterised suite starts from a valid small plan, confirms that it parses, applies one edit
 * and expects ERefPlanError. The library tests build temporary folders and check which files are
 * read, that a repeated GUID is refused, and that an unknown GUID gives service error 1 with its
 * message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "server/RefPagesCall.h"
#include "server/RefPlan.h"
#include "server/RefPlanLibrary.h"
#include "support/TempFolder.h"

namespace {

// Builds the demo folder from the HALVERN_SOURCE_DIR macro; lexically_normal tidies dot segments
// and doubled separators without touching the disk.
std::string DemoFolder() {
  return (std::filesystem::path(HALVERN_SOURCE_DIR) / "server" / "demo")
      .lexically_normal()
      .string();
}

TEST(RefPlanDemo, LoadsWithTheDemoSchool) {
  const TRefPlan plan = LoadRefPlanFile(DemoFolder() + "/plans/demo.json");
  EXPECT_EQ(plan.FileID.ToString(), "{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}");
  EXPECT_EQ(plan.SchoolName, "Gesamtschule am Lindenhof");
  EXPECT_EQ(plan.Classes.size(), 12u);
  EXPECT_EQ(plan.Teachers.size(), 30u);
  EXPECT_EQ(plan.Rooms.size(), 20u);
  EXPECT_EQ(plan.Subjects.size(), 15u);
  EXPECT_EQ(plan.Periods.size(), 8u);
  EXPECT_FALSE(plan.IsProtected());
  EXPECT_FALSE(plan.Pupils.empty());
  EXPECT_FALSE(plan.Supervisions.empty());
  EXPECT_FALSE(plan.Absences.empty());
  EXPECT_FALSE(plan.Events.empty());
}

// Every class has lessons on every school day, and every school day of the
// current week has changes, so that the demo always has something to show.
TEST(RefPlanDemo, CoversEveryClassAndEverySchoolDayOfThisWeek) {
  const TRefPlan plan = LoadRefPlanFile(DemoFolder() + "/plans/demo.json");
  for (const TRefClass& item : plan.Classes) {
    std::set<int> days;
    for (const TRefLesson& lesson : plan.Lessons)
      if (lesson.Class == item.Short) days.insert(lesson.Weekday);
    EXPECT_EQ(days, (std::set<int>{1, 2, 3, 4, 5})) << item.Short;
  }
  std::set<int> change_days;
  for (const TRefSubstitution& change : plan.Substitutions) change_days.insert(change.DayOffset);
  // Offsets 0 to 4 must each appear at least once; extra offsets are not checked.
  for (int offset = 0; offset <= 4; ++offset) EXPECT_TRUE(change_days.contains(offset)) << offset;
}

TEST(RefPlanDemo, NoTeacherOrRoomIsInTwoPlacesAtOnce) {
  const TRefPlan plan = LoadRefPlanFile(DemoFolder() + "/plans/demo.json");
  std::set<std::string> teacher_slots, room_slots;
  for (const TRefLesson& lesson : plan.Lessons) {
    // The slot key joins weekday and period, so day 2, period 3 gives "2/3".
    const std::string slot = std::to_string(lesson.Weekday) + "/" + std::to_string(lesson.Period);
    // set::insert reports false in .second when the key is already present, which marks the
    // teacher as booked twice in that slot; the room check below works the same way.
    EXPECT_TRUE(teacher_slots.insert(lesson.Teacher + "@" + slot).second) << lesson.Teacher << slot;
    EXPECT_TRUE(room_slots.insert(lesson.Room + "@" + slot).second) << lesson.Room << slot;
  }
}

TEST(RefPlanDemo, LibraryServesTheDemoFile) {
  const TRefPlanLibrary library(DemoFolder());
  const auto id = TGUID::Parse("{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}");
  ASSERT_TRUE(id);
  ASSERT_NE(library.Find(*id), nullptr);
  // A count of exactly one means the demo folder's plans hold no other plan file.
  EXPECT_EQ(library.FileIDs().size(), 1u);
}

// Each case pairs a readable name, used as the test-name suffix, with a function that damages a
// valid plan in place.
struct TBrokenPlanCase {
  const char* Name;
  void (*Break)(nlohmann::json& plan);
};

class RefPlanBroken : public testing::TestWithParam<TBrokenPlanCase> {};

TEST_P(RefPlanBroken, IsRefused) {
  nlohmann::json plan = SmallPlan(kSmallPlanGuid);
  // Parsing the untouched plan first shows that the later throw comes from the edit alone.
  ASSERT_NO_THROW(ParseRefPlan(plan.dump()));
  GetParam().Break(plan);
  EXPECT_THROW(ParseRefPlan(plan.dump()), ERefPlanError);
}

// Each case changes one field or list of the small plan; the final lambda turns the case name into
// the test suffix, such as NoGuid.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefPlanBroken,
    testing::Values(
        TBrokenPlanCase{"NoGuid", [](nlohmann::json& p) { p.erase("file"); }},
        TBrokenPlanCase{
            "GuidWithoutBraces",
            [](nlohmann::json& p) { p["file"] = "11111111-2222-3333-4444-555555555555"; }},
        TBrokenPlanCase{"NoSchool", [](nlohmann::json& p) { p.erase("school"); }},
        TBrokenPlanCase{"LessonOfUnknownClass",
                        [](nlohmann::json& p) { p["lessons"][0]["class"] = "9z"; }},
        TBrokenPlanCase{"LessonOfUnknownTeacher",
                        [](nlohmann::json& p) { p["lessons"][0]["teacher"] = "NOB"; }},
        TBrokenPlanCase{"LessonOnSaturday", [](nlohmann::json& p) { p["lessons"][0]["day"] = 6; }},
        TBrokenPlanCase{"PeriodOutsideFrame",
                        [](nlohmann::json& p) { p["lessons"][0]["period"] = 9; }},
        TBrokenPlanCase{"DayAsText", [](nlohmann::json& p) { p["lessons"][0]["day"] = "1"; }},
        TBrokenPlanCase{"SubstituteUnknown",
                        [](nlohmann::json& p) { p["substitutions"][0]["substitute"] = "NOB"; }},
        TBrokenPlanCase{"ClassTwice",
                        [](nlohmann::json& p) { p["classes"].push_back(p["classes"][0]); }},
        TBrokenPlanCase{"AbsenceOfUnknownKind",
                        [](nlohmann::json& p) { p["absences"][0]["kind"] = "pupil"; }},
        TBrokenPlanCase{"ListIsObject",
                        [](nlohmann::json& p) { p["rooms"] = nlohmann::json::object(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RefPlanParse, NotJsonIsRefused) {
  // Both truncated text and a top-level array end in the same error type.
  EXPECT_THROW(ParseRefPlan("{\"file\": "), ERefPlanError);
  EXPECT_THROW(ParseRefPlan("[1, 2]"), ERefPlanError);
}

TEST(RefPlanParse, VersionHashFollowsTheFileBytes) {
  const nlohmann::json plan = SmallPlan(kSmallPlanGuid);
  nlohmann::json edited = plan;
  edited["substitutions"][0]["note"] = "anders";
  // Two parses of the same bytes give equal hashes, while one changed note under the same GUID
  // gives a different hash.
  EXPECT_EQ(ParseRefPlan(plan.dump()).ContentHash, ParseRefPlan(plan.dump()).ContentHash);
  EXPECT_NE(ParseRefPlan(plan.dump()).ContentHash, ParseRefPlan(edited.dump()).ContentHash);
}

TEST(RefPlanLibraryLoad, TwoFilesWithOneGuidAreRefused) {
  TTempFolder folder;
  std::filesystem::create_directory(folder.Path() / "plans");
  WriteFileText(folder.File("plans/a.json"), SmallPlan(kSmallPlanGuid).dump());
  WriteFileText(folder.File("plans/b.json"), SmallPlan(kSmallPlanGuid).dump());
  // The library's constructor throws on the second file that carries the same GUID, instead of
  // keeping one of the two.
  EXPECT_THROW(TRefPlanLibrary{folder.Path().string()}, ERefPlanError);
}

TEST(RefPlanLibraryLoad, ReadsOnlyJsonFilesAndAFolderWithoutPlansServesNone) {
  TTempFolder folder;
  // Without a plans subfolder the library loads nothing and does not throw.
  EXPECT_TRUE(TRefPlanLibrary(folder.Path().string()).FileIDs().empty());
  std::filesystem::create_directory(folder.Path() / "plans");
  WriteFileText(folder.File("plans/a.json"), SmallPlan(kSmallPlanGuid).dump());
  // The .txt file is skipped, so only the .json file yields an ID.
  WriteFileText(folder.File("plans/notes.txt"), "not a plan");
  const TRefPlanLibrary library(folder.Path().string());
  ASSERT_EQ(library.FileIDs().size(), 1u);
  EXPECT_EQ(library.FileIDs()[0].ToString(), kSmallPlanGuid);
}

TEST(RefPlanLibraryLoad, UnknownFileIsRefusedWithItsGuid) {
  TTempFolder folder;
  TRefPlanLibrary library(folder.Path().string());
  const auto unknown = TGUID::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  auto values = PushPageCall(TPageCall{});
  try {
    // The temporary folder holds no plans, so any GUID is unknown here.
    library.Answer(*unknown, *values, false);
    FAIL() << "no refusal";
  } catch (const ERefServiceError& error) {
    // The expected error is code 1, with a message that names the GUID in its braced form.
    EXPECT_EQ(error.ErrorCode(), 1);
    EXPECT_STREQ(error.what(),
                 "Die Plandatei {01234567-89AB-CDEF-0123-456789ABCDEF} ist nicht bekannt.");
  }
}

}  // namespace
