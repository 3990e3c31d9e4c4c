// The access log's line format and its appending.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "host/AccessLog.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

// Builds an entry with known field values; Time is the current moment, so a test that checks a
// whole line either matches the time by pattern or sets Time itself.
TAccessLogEntry SampleEntry() {
  TAccessLogEntry entry;
  entry.Time = std::chrono::system_clock::now();
  entry.ClientAddress = "192.0.2.7";
  entry.Method = "POST";
  entry.Target = "/ferulan?school=demo";
  entry.Status = 200;
  entry.Bytes = 5321;
  entry.AppendedText = "plan loaded in 3 ms";
  return entry;
}

// The expected line is the time, client address, method, target, status, bytes and appended text,
// one space apart and ended by a newline; the time must carry milliseconds and a numeric zone
// offset such as +0200.
TEST(HostAccessLog, LineHasTimeClientRequestStatusBytesAndText) {
  const std::string line = TAccessLog::FormatLine(SampleEntry());
  const std::regex format(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{4} )"
      R"(192\.0\.2\.7 POST /ferulan\?school=demo 200 5321 plan loaded in 3 ms\n)");
  EXPECT_TRUE(std::regex_match(line, format)) << line;
}

TEST(HostAccessLog, TimeIsLocalWithMilliseconds) {
  // The time is built from local calendar fields through mktime, so the expected text holds in any
  // time zone: 14:03:27 local plus 118 ms must print as 14:03:27.118.
  TAccessLogEntry entry = SampleEntry();
  tm local{};
  local.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 4 is May, which prints as the 05 expected below.
  local.tm_mon = 4;
  local.tm_mday = 6;
  local.tm_hour = 14;
  local.tm_min = 3;
  local.tm_sec = 27;
  // With -1, mktime decides whether daylight saving applies on that date, so the printed hour
  // stays 14.
  local.tm_isdst = -1;
  entry.Time =
      std::chrono::system_clock::from_time_t(mktime(&local)) + std::chrono::milliseconds(118);
  // Only the first 23 characters are compared, because the zone offset after them depends on where
  // the test runs.
  EXPECT_EQ(TAccessLog::FormatLine(entry).substr(0, 23), "2024-05-06T14:03:27.118");
}

TEST(HostAccessLog, EmptyFieldsAndControlCharacters) {
  // Entries list their fields in the order time, client, method, target, status, bytes, appended
  // text; the cases show an empty method or target and a zero status printing as "-", zero bytes
  // printing as 0, an empty text adding nothing, and CR, LF, tab, DEL and backslash becoming \xHH
  // escapes while UTF-8 bytes pass through.
  const struct {
    const char* Name;
    TAccessLogEntry Entry;
    std::string Tail;  // the line after its time
  } cases[] = {
      {"unknown status and request", {{}, "192.0.2.7", "", "", 0, 0, ""}, " 192.0.2.7 - - - 0\n"},
      {"no appended text", {{}, "::1", "GET", "/", 404, 12, ""}, " ::1 GET / 404 12\n"},
      {"line breaks in the text",
       {{}, "::1", "GET", "/", 200, 1, "one\r\ntwo\\three\x7f"},
       " ::1 GET / 200 1 one\\x0D\\x0Atwo\\x5Cthree\\x7F\n"},
      {"tab in the target", {{}, "::1", "GET", "/a\tb", 200, 1, ""}, " ::1 GET /a\\x09b 200 1\n"},
      {"UTF-8 stays", {{}, "::1", "GET", "/", 200, 1, "Änderung"}, " ::1 GET / 200 1 Änderung\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string line = TAccessLog::FormatLine(c.Entry);
    // The time holds no space, so the first space ends it and the rest of the line is compared.
    const size_t first_space = line.find(' ');
    ASSERT_NE(first_space, std::string::npos);
    EXPECT_EQ(line.substr(first_space), c.Tail);
  }
}

// The access log shows the target as it came, but never a password or key:
// the same masking as the gateway's request log.
TEST(HostAccessLog, PasswordAndKeyValuesInTheTargetAreMasked) {
  // Values of password and key parameters after the "?" are masked whatever their case, an encoded
  // value included; the mask covers the value only up to a line break, whose characters are then
  // escaped, and a "=" inside the path is left alone.
  const struct {
    const char* Target;
    const char* Logged;
  } cases[] = {
      {"/ferulan?USERNAME=anna&PASSWORD=geheim&type=class",
       "/ferulan?USERNAME=anna&PASSWORD=***&type=class"},
      {"/ferulan?type=lessons&key=0815", "/ferulan?type=lessons&key=***"},
      {"/ferulan?password=%67eheim", "/ferulan?password=***"},
      {"/ferulan?PASSWORD=a\r\nb", "/ferulan?PASSWORD=***\\x0D\\x0Ab"},
      {"/password=stays/in/the/path", "/password=stays/in/the/path"},
      {"/ferulan?type=class&name=5a", "/ferulan?type=class&name=5a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    TAccessLogEntry entry = SampleEntry();
    entry.Target = c.Target;
    const std::string line = TAccessLog::FormatLine(entry);
    // Searching for the target between the method and the status proves it is logged whole and in
    // place.
    EXPECT_NE(line.find(std::string(" POST ") + c.Logged + " 200 "), std::string::npos) << line;
  }
}

// Two logs opened one after the other on the same path must both append after the line already in
// the file, giving three lines.
TEST(HostAccessLog, AppendsToAnExistingFile) {
  TTempFolder folder;
  const std::string path = folder.File("access.log");
  WriteFileText(path, "earlier line\n");
  {
    TAccessLog log(path);
    log.Write(SampleEntry());
  }
  {
    TAccessLog log(path);
    log.Write(SampleEntry());
  }
  const std::vector<std::string> lines = Lines(ReadFileText(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier line");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NE(lines[i].find(" POST /ferulan?school=demo 200 5321 "), std::string::npos) << lines[i];
  }
}

TEST(HostAccessLog, UnwritablePathIsAnError) {
  TTempFolder folder;
  // The constructor itself throws when the folder in the path does not exist.
  EXPECT_THROW(TAccessLog(folder.File("missing/access.log")), EAccessLogError);
}

// Eight threads each write 200 lines of over 500 characters at once; each line must come out
// whole, so each must match the pattern and each writer must appear exactly 200 times.
TEST(HostAccessLog, ConcurrentWritersNeverMixLines) {
  TTempFolder folder;
  const std::string path = folder.File("access.log");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  {
    TAccessLog log(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&log, t] {
        TAccessLogEntry entry = SampleEntry();
        // The 500 letters are "a" for writer 0 up to "h" for writer 7, so a line spliced from two
        // writers shows mixed letters or a wrong length.
        entry.AppendedText = "writer " + std::to_string(t) + " " + std::string(500, 'a' + t);
        for (int i = 0; i < kLines; ++i) log.Write(entry);
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  // The file is read only after every writer has joined and the block owning the log has ended.
  const std::vector<std::string> lines = Lines(ReadFileText(path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> per_writer(kThreads, 0);
  // Group 2 captures one letter and \2{499} demands 499 more of it; group 1 gives the writer's
  // digit, which must match that letter.
  const std::regex whole(R"(.* 200 5321 writer (\d) ([a-h])\2{499})");
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line.substr(0, 120);
    const int writer = std::stoi(match[1]);
    EXPECT_EQ(match[2].str()[0], 'a' + writer);
    ++per_writer[writer];
  }
  for (int count : per_writer) EXPECT_EQ(count, kLines);
}

TEST(HostAccessLog, ReopenWritesToTheFileUnderItsNameAndKeepsTheOldOneOnFailure) {
  TTempFolder folder;
  const std::filesystem::path logs = folder.Path() / "logs";
  const std::filesystem::path moved = folder.Path() / "moved";
  std::filesystem::create_directory(logs);
  TAccessLog log((logs / "access.log").string());
  TAccessLogEntry entry = SampleEntry();

  // Rotation: the file is renamed, then reopened under its name.
  entry.Target = "/first";
  log.Write(entry);
  // After this rename the log still writes to the renamed file until Reopen opens a fresh one
  // under the original name.
  std::filesystem::rename(logs / "access.log", logs / "access.log.1");
  log.Reopen();
  entry.Target = "/second";
  log.Write(entry);
  EXPECT_NE(ReadFileText((logs / "access.log.1").string()).find(" /first "), std::string::npos);
  // The new file holds only the line written after Reopen, so it starts empty.
  EXPECT_EQ(Lines(ReadFileText((logs / "access.log").string())).size(), 1u);
  EXPECT_NE(ReadFileText((logs / "access.log").string()).find(" /second "), std::string::npos);

  // A reopen that cannot open the file leaves the log writing where it did.
  std::filesystem::rename(logs, moved);
  EXPECT_THROW(log.Reopen(), EAccessLogError);
  entry.Target = "/third";
  log.Write(entry);
  const std::vector<std::string> lines = Lines(ReadFileText((moved / "access.log").string()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" /third "), std::string::npos);
}

// An answer that took the file before a rotation writes its line to the
// renamed file: its client had the answer before the rotation began.
TEST(HostAccessLog, AFileTakenBeforeAReopenKeepsItsLines) {
  TTempFolder folder;
  const std::string path = folder.File("access.log");
  const std::string rotated = folder.File("access.log.1");
  TAccessLog log(path);
  // CurrentFile hands out a shared pointer, so a holder keeps writing to that file after Reopen,
  // while the log's own writes go to the new file.
  const std::shared_ptr<TAccessLogFile> taken = log.CurrentFile();
  std::filesystem::rename(path, rotated);
  log.Reopen();
  TAccessLogEntry entry = SampleEntry();
  entry.Target = "/taken-before";
  taken->Write(entry);
  entry.Target = "/after";
  log.Write(entry);
  const std::vector<std::string> old_lines = Lines(ReadFileText(rotated));
  const std::vector<std::string> new_lines = Lines(ReadFileText(path));
  ASSERT_EQ(old_lines.size(), 1u);
  ASSERT_EQ(new_lines.size(), 1u);
  EXPECT_NE(old_lines[0].find(" /taken-before "), std::string::npos) << old_lines[0];
  EXPECT_NE(new_lines[0].find(" /after "), std::string::npos) << new_lines[0];
}

}  // namespace
