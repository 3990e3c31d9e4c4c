// Chromium in front of the demo school: headless, it loads class 5a's
// timetable from ferulan-infoserver over loopback. The DOM the browser
// builds from our HTML is checked against the demo plan file itself (every
// Monday lesson of 5a in its period's row, no lesson of another class), and
// a second run at a phone's window size stores a screenshot of the page.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/DemoSchool.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kTimeout = "/usr/bin/timeout";
// RunProgram stops reading after kGuardTime and then kills only the program
// it started, which would leave Chromium's own child processes running.
// timeout puts Chromium in a process group of its own and ends the whole
// group, so its limit (plus the grace before SIGKILL) stays below the guard.
constexpr int kKillAfterSeconds = 3;
constexpr int kChromiumSeconds = static_cast<int>(kGuardTime.count()) - kKillAfterSeconds - 3;

constexpr int kPhoneWidth = 412;
constexpr int kPhoneHeight = 915;
// A blank or failed page compresses to far less than a rendered timetable.
constexpr uintmax_t kMinScreenshotBytes = 8 * 1024;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// --- the demo plan as the file has it -------------------------------------------------

struct TLesson {
  int Weekday = 0;  // 1 = Monday
  int Period = 0;
  std::string Class;
  std::string Subject;
  std::string Teacher;
  std::string Room;

  // How a class timetable writes the lesson in its cell.
  std::string ClassCellText() const { return Subject + " " + Teacher + " " + Room; }
};

struct TDemoPlan {
  std::vector<int> Periods;
  std::vector<TLesson> Lessons;
  nlohmann::json Substitutions;
  // Teacher and room of every lesson and change of one class, for lessons
  // that can only belong to another class.
  std::set<std::pair<std::string, std::string>> TeacherRoomsOf(const std::string& class_name) const;
  std::vector<TLesson> LessonsOf(const std::string& class_name, int weekday) const;
};

TDemoPlan ReadDemoPlan() {
  std::ifstream file(fs::path(FERULAN_DEMO_DATA) / "plans" / "demo.json");
  if (!file) throw std::runtime_error("the demo plan cannot be read");
  const nlohmann::json json = nlohmann::json::parse(file);
  TDemoPlan plan;
  for (const nlohmann::json& period : json.at("periods"))
    plan.Periods.push_back(period.at("number").get<int>());
  for (const nlohmann::json& lesson : json.at("lessons"))
    plan.Lessons.push_back(
        {lesson.at("day").get<int>(), lesson.at("period").get<int>(),
         lesson.at("class").get<std::string>(), lesson.at("subject").get<std::string>(),
         lesson.at("teacher").get<std::string>(), lesson.at("room").get<std::string>()});
  plan.Substitutions = json.at("substitutions");
  return plan;
}

std::set<std::pair<std::string, std::string>> TDemoPlan::TeacherRoomsOf(
    const std::string& class_name) const {
  std::set<std::pair<std::string, std::string>> pairs;
  for (const TLesson& lesson : Lessons)
    if (lesson.Class == class_name) pairs.insert({lesson.Teacher, lesson.Room});
  for (const nlohmann::json& change : Substitutions) {
    if (change.at("class") != class_name) continue;
    const std::string room = change.at("room").get<std::string>();
    pairs.insert({change.at("teacher").get<std::string>(), room});
    pairs.insert({change.at("substitute").get<std::string>(), room});
  }
  return pairs;
}

std::vector<TLesson> TDemoPlan::LessonsOf(const std::string& class_name, int weekday) const {
  std::vector<TLesson> lessons;
  for (const TLesson& lesson : Lessons)
    if (lesson.Class == class_name && lesson.Weekday == weekday) lessons.push_back(lesson);
  return lessons;
}

// --- the timetable grid as the browser serialises it ----------------------------------

using TCellLines = std::vector<std::string>;  // a cell's text, split at <br>
using TGridRow = std::vector<TCellLines>;

TCellLines SplitAtBreaks(const std::string& content) {
  TCellLines lines;
  size_t start = 0;
  for (size_t at = content.find("<br>"); at != std::string::npos;
       at = content.find("<br>", start)) {
    lines.push_back(content.substr(start, at - start));
    start = at + 4;
  }
  lines.push_back(content.substr(start));
  return lines;
}

TGridRow CellsOf(const std::string& row) {
  TGridRow cells;
  size_t at = 0;
  for (;;) {
    const size_t open = std::min(row.find("<th", at), row.find("<td", at));
    if (open == std::string::npos) break;
    const size_t content = row.find('>', open);
    const size_t close = row.find("</t", content);
    if (content == std::string::npos || close == std::string::npos) break;
    cells.push_back(SplitAtBreaks(row.substr(content + 1, close - content - 1)));
    at = close;
  }
  return cells;
}

// The rows of the section holding the week grid; empty when there is none.
std::vector<TGridRow> GridRows(const std::string& dom) {
  const size_t start = dom.find("<section id=\"grid\">");
  if (start == std::string::npos) return {};
  const std::string grid = dom.substr(start, dom.find("</section>", start) - start);
  std::vector<TGridRow> rows;
  for (size_t at = grid.find("<tr"); at != std::string::npos; at = grid.find("<tr", at)) {
    const size_t end = grid.find("</tr>", at);
    if (end == std::string::npos) break;
    rows.push_back(CellsOf(grid.substr(at, end - at)));
    at = end;
  }
  return rows;
}

// The lesson lines of a cell: the lines of changes begin with their kind and a colon.
TCellLines LessonLines(const TCellLines& cell) {
  TCellLines lessons;
  for (const std::string& line : cell)
    if (!line.empty() && !Contains(line, ":")) lessons.push_back(line);
  return lessons;
}

// --- Chromium ---------------------------------------------------------------------------

// One headless Chromium with a profile and home folder of its own, so that
// nothing is written to the real home and its processes can be told apart.
class TChromium {
 public:
  TProgramResult Run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"--kill-after=" + std::to_string(kKillAfterSeconds),
                                        std::to_string(kChromiumSeconds),
                                        kChromium,
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-sandbox",
                                        "--user-data-dir=" + FProfile.File("profile")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string home = FProfile.Path().string();
    return RunProgram(kTimeout, command,
                      {{"HOME", home},
                       {"XDG_CONFIG_HOME", home + "/.config"},
                       {"XDG_CACHE_HOME", home + "/.cache"}});
  }

  // The processes still running on this profile; waits up to kGuardTime for
  // them to end, then kills what is left so that the test leaves none behind.
  std::vector<pid_t> ProcessesLeft() const {
    const auto give_up = std::chrono::steady_clock::now() + kGuardTime;
    std::vector<pid_t> left = OwnProcesses();
    while (!left.empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      left = OwnProcesses();
    }
    for (const pid_t pid : left) kill(pid, SIGKILL);
    return left;
  }

 private:
  // Every process whose command line or environment names the profile folder.
  std::vector<pid_t> OwnProcesses() const {
    const std::string marker = FProfile.Path().string();
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::all_of(name.begin(), name.end(), IsDigit)) continue;
      const std::string command_line = ReadFileText((entry.path() / "cmdline").string());
      const std::string environment = ReadFileText((entry.path() / "environ").string());
      if (Contains(command_line, marker) || Contains(environment, "HOME=" + marker))
        pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
  }

  TTempFolder FProfile;
};

std::string Describe(const TProgramResult& result) {
  return "exit code " + std::to_string(result.ExitCode) + "\n--- stderr ---\n" + result.Errors;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// --- the checks -------------------------------------------------------------------------

void ExpectMondayOfClass5a(const std::string& dom, const TDemoPlan& plan) {
  const std::vector<TLesson> monday = plan.LessonsOf("5a", 1);
  ASSERT_FALSE(monday.empty()) << "the demo plan has no Monday lessons for 5a";
  const std::vector<TGridRow> rows = GridRows(dom);
  // A head row, then one row per period of the plan.
  ASSERT_EQ(rows.size(), plan.Periods.size() + 1) << dom;
  ASSERT_GE(rows[0].size(), 2u) << dom;
  ASSERT_FALSE(rows[0][1].empty()) << dom;
  EXPECT_TRUE(rows[0][1][0].starts_with("Mo")) << "second column: " << rows[0][1][0];
  for (size_t i = 0; i < plan.Periods.size(); ++i) {
    const int period = plan.Periods[i];
    const TGridRow& row = rows[i + 1];
    ASSERT_EQ(row.size(), 6u) << "period " << period << "\n" << dom;
    EXPECT_EQ(row[0].front(), std::to_string(period) + ".");
    TCellLines expected;
    for (const TLesson& lesson : monday)
      if (lesson.Period == period) expected.push_back(lesson.ClassCellText());
    EXPECT_EQ(LessonLines(row[1]), expected) << "Monday, period " << period;
  }
}

void ExpectNoLessonOfOtherClassesOnly(const std::string& dom, const TDemoPlan& plan) {
  const auto pairs_of_5a = plan.TeacherRoomsOf("5a");
  int checked = 0;
  for (const TLesson& lesson : plan.Lessons) {
    if (lesson.Class == "5a" || lesson.Weekday != 1) continue;
    if (pairs_of_5a.contains({lesson.Teacher, lesson.Room})) continue;
    EXPECT_FALSE(Contains(dom, lesson.ClassCellText()))
        << lesson.ClassCellText() << " belongs to " << lesson.Class << " only";
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no Monday lesson of another class only in the demo plan";
}

// Texts that mean the page is not the timetable: a template marker left in,
// the gateway's own error or login pages, or the browser's error page.
void ExpectNoErrorText(const std::string& dom) {
  for (const char* text :
       {"%MESSAGE%", "Ferulan INFOSERVER", "Server nicht erreichbar", "main-frame-error", "ERR_"})
    EXPECT_FALSE(Contains(dom, text)) << "unexpected: " << text << "\n" << dom;
}

void ExpectPhoneScreenshot(const std::string& file_name) {
  ASSERT_TRUE(fs::exists(file_name)) << file_name;
  EXPECT_GT(fs::file_size(file_name), kMinScreenshotBytes);
  const std::string png = ReadFileText(file_name);
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The first chunk is the header: its width and height are the window's.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian32(png, 16), static_cast<uint32_t>(kPhoneWidth));
  EXPECT_EQ(BigEndian32(png, 20), static_cast<uint32_t>(kPhoneHeight));
}

TEST(BrowserTest, ClassTimetableInHeadlessChromium) {
  ASSERT_TRUE(fs::exists(kChromium))
      << kChromium << " is missing: install chromium (Debian package \"chromium\")";
  ASSERT_TRUE(fs::exists(kTimeout)) << kTimeout << " is missing: install coreutils";
  const TDemoPlan plan = ReadDemoPlan();
  TDemoSchool school;
  const std::string url = "http://" + school.Host().Address() + ":" +
                          std::to_string(school.Host().Port()) + "/ferulan?type=class&name=5a";
  const TChromium chromium;

  const TProgramResult dump = chromium.Run({"--dump-dom", url});
  EXPECT_TRUE(chromium.ProcessesLeft().empty()) << "Chromium processes left after --dump-dom";
  ASSERT_EQ(dump.ExitCode, 0) << Describe(dump);
  const std::string& dom = dump.Output;
  EXPECT_TRUE(Contains(dom, "<h1>Stundenplan Klasse 5a</h1>")) << dom;
  ExpectMondayOfClass5a(dom, plan);
  ExpectNoLessonOfOtherClassesOnly(dom, plan);
  ExpectNoErrorText(dom);

  const std::string screenshot = (fs::path(FERULAN_BUILD_FOLDER) / "timetable-5a.png").string();
  fs::remove(screenshot);  // a picture from an earlier run must not count
  const TProgramResult shot = chromium.Run(
      {"--screenshot=" + screenshot,
       "--window-size=" + std::to_string(kPhoneWidth) + "," + std::to_string(kPhoneHeight), url});
  EXPECT_TRUE(chromium.ProcessesLeft().empty()) << "Chromium processes left after --screenshot";
  ASSERT_EQ(shot.ExitCode, 0) << Describe(shot);
  ExpectPhoneScreenshot(screenshot);
}

}  // namespace
