// The request log: the bytes of a line in the file, the file's creation and
// growth, lines lost without error, the log timestamp, the request line with
// its optional fields with the secrets of the query string masked, lines
// from two threads, a log file held by a reader that never lets go, and the host's own log entry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernSecretMask.h"
#include "gateway/FRLInfoServerLogger.h"
#include "gateway/FRLInfoServerRequest.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/FakeControlBlock.h"
#include "support/ShareGateHolder.h"

namespace {

// ASCII text as UTF-16LE bytes, for expected file contents.
std::string AsciiUtf16LE(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// The file's UTF-16LE content as ASCII text; a unit outside ASCII fails the test.
std::string AsciiFromUtf16LE(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    EXPECT_EQ(bytes[i + 1], '\0') << "unit " << i / 2;
    text += bytes[i];
  }
  return text;
}

TFRLInfoServerLogOptions LogTo(const std::string& file_path, TFRLInfoServerLogFields fields = {}) {
  TFRLInfoServerLogOptions options;
  options.SetIsActive(true);
  options.SetFilePath(file_path);
  options.SetLogFields(fields);
  return options;
}

class LoggerTest : public ::testing::Test {
 protected:
  std::string LogFile() const { return FFolders.File("requests.log"); }

  TGatewayFolders FFolders;
};

// --- the file -----------------------------------------------------------------------

TEST_F(LoggerTest, LineIsUtf16LittleEndianWithoutByteOrderMarkEndedByCrLf) {
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  logger.Log("A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");  // "Aä€" and U+1F600
  const std::string expected("A\0\xE4\0\xAC\x20\x3D\xD8\x00\xDE\r\0\n\0", 14);
  EXPECT_EQ(ReadFileText(LogFile()), expected);
}

TEST_F(LoggerTest, MissingFileIsCreatedAndAnExistingOneGrowsAtItsEnd) {
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  ASSERT_FALSE(std::filesystem::exists(LogFile()));
  logger.Log("first");
  EXPECT_EQ(ReadFileText(LogFile()), AsciiUtf16LE("first\r\n"));
  logger.Log("second");
  EXPECT_EQ(ReadFileText(LogFile()), AsciiUtf16LE("first\r\nsecond\r\n"));

  // A file written before the logger existed keeps its content too.
  const std::string other = FFolders.File("other.log");
  WriteFileText(other, AsciiUtf16LE("old\r\n"));
  TFRLInfoServerLogger other_logger(LogTo(other));
  other_logger.Log("new");
  EXPECT_EQ(ReadFileText(other), AsciiUtf16LE("old\r\nnew\r\n"));
}

TEST_F(LoggerTest, LinesThatCannotBeWrittenAreLostWithoutError) {
  const std::string in_missing_folder = FFolders.File("missing/requests.log");
  for (const std::string& path : {std::string(), in_missing_folder, FFolders.Path().string()}) {
    SCOPED_TRACE("path \"" + path + "\"");
    TFRLInfoServerLogger logger(LogTo(path));
    EXPECT_NO_THROW(logger.Log("lost"));
  }
  EXPECT_FALSE(std::filesystem::exists(FFolders.File("missing")));
}

TEST_F(LoggerTest, FileHeldOpenElsewhereLosesTheLineAndLaterLinesArriveAgain) {
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  logger.Log("before");
  {
    // Another reader that lets everyone share the file still refuses the
    // logger, which wants the file to itself.
    THalvernFileHandle reader(LogFile(), fomOpenRead, famShareDenyNone);
    EXPECT_NO_THROW(logger.Log("while held"));
  }
  logger.Log("after");
  EXPECT_EQ(ReadFileText(LogFile()), AsciiUtf16LE("before\r\nafter\r\n"));
}

// Two host processes may share one log: a line waits for the other writer's
// moment with the file instead of being lost.
TEST_F(LoggerTest, FileHeldForAMomentByAnotherWriterStillGetsTheLine) {
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  logger.Log("before");
  auto other_writer =
      std::make_unique<THalvernFileHandle>(LogFile(), fomOpenReadWrite, famShareExclusive);
  std::thread release([&other_writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other_writer.reset();
  });
  logger.Log("after a wait");
  release.join();
  EXPECT_EQ(ReadFileText(LogFile()), AsciiUtf16LE("before\r\nafter a wait\r\n"));
}

TEST_F(LoggerTest, CreatedLogFileIsReadableByItsGroupOnly) {
  const mode_t old_umask = umask(022);
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  logger.Log("first");
  umask(old_umask);
  struct stat status {};
  ASSERT_EQ(stat(LogFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Anyone who may read the log can lock the range that opens pass through and
// keep it. Logging calls must still come back (each line lost) instead of
// queueing behind each other on the logger's lock for ever.
TEST_F(LoggerTest, ALogFileLockedByAReaderForEverDoesNotHoldUpLoggingCalls) {
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  logger.Log("before");
  TShareGateHolder reader(LogFile());
  ASSERT_TRUE(reader.Held());

  auto callers = std::async(std::launch::async, [&logger] {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&logger] { logger.Log("while locked"); });
    for (auto& thread : threads) thread.join();
  });
  // Generous: with the bound the calls return in about half a second.
  const bool returned = callers.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  reader.Release();  // lets blocked calls finish, so the test can end either way
  ASSERT_TRUE(returned) << "logging calls still wait for the locked file";
  logger.Log("after");
  EXPECT_EQ(ReadFileText(LogFile()), AsciiUtf16LE("before\r\nafter\r\n"));
}

TEST_F(LoggerTest, LogOptionsCanBeReplaced) {
  TFRLInfoServerLogger logger(LogTo(LogFile(), {lfURL}));
  EXPECT_EQ(logger.LogOptions().FilePath(), LogFile());
  EXPECT_EQ(logger.LogOptions().LogFields(), TFRLInfoServerLogFields{lfURL});
  const std::string other = FFolders.File("other.log");
  logger.SetLogOptions(LogTo(other, {lfDate, lfBrowser}));
  EXPECT_EQ(logger.LogOptions().LogFields(), (TFRLInfoServerLogFields{lfDate, lfBrowser}));
  logger.Log("moved");
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
  EXPECT_EQ(ReadFileText(other), AsciiUtf16LE("moved\r\n"));
}

TEST_F(LoggerTest, TwoThreadsWriteWholeLinesOneAfterTheOther) {
  constexpr int kLinesPerThread = 1000;
  TFRLInfoServerLogger logger(LogTo(LogFile()));
  auto write_lines = [&](char thread_name) {
    for (int i = 0; i < kLinesPerThread; ++i) {
      logger.Log(std::string(1, thread_name) + "-" + std::to_string(i) + "-" +
                 std::string(40, thread_name));
    }
  };
  std::thread first(write_lines, 'a');
  std::thread second(write_lines, 'b');
  first.join();
  second.join();

  const std::string text = AsciiFromUtf16LE(ReadFileText(LogFile()));
  const std::regex line_pattern("([ab])-([0-9]+)-([ab]{40})");
  int next[2] = {0, 0};
  size_t begin = 0;
  int lines = 0;
  while (begin < text.size()) {
    const size_t end = text.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos) << "the last line is not ended";
    const std::string line = text.substr(begin, end - begin);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_pattern)) << "line " << lines << ": " << line;
    const char thread_name = match[1].str()[0];
    ASSERT_EQ(match[3].str(), std::string(40, thread_name)) << line;
    // Each thread's lines arrive in the order it wrote them.
    ASSERT_EQ(std::stoi(match[2].str()), next[thread_name - 'a']++) << line;
    ++lines;
    begin = end + 2;
  }
  EXPECT_EQ(lines, 2 * kLinesPerThread);
  EXPECT_EQ(next[0], kLinesPerThread);
  EXPECT_EQ(next[1], kLinesPerThread);
}

// --- the timestamp ------------------------------------------------------------------------

struct TTimestampCase {
  const char* Name;
  THalvernDateParts Parts;
  double ExtraMilliseconds;  // added to the encoded value
  const char* ShortDateFormat;
  const char* LongTimeFormat;
  char DateSeparator;
  char TimeSeparator;
  const char* Expected;
};

void PrintTo(const TTimestampCase& timestamp_case, std::ostream* out) {
  *out << timestamp_case.Name;
}

const TTimestampCase kTimestampCases[] = {
    {"German",
     {2026, 12, 12, 14, 5, 9, 123},
     0,
     "dd.mm.yyyy",
     "hh:nn:ss",
     '.',
     ':',
     "12.12.2026 14:05:09:123"},
    {"MillisecondsInThreeDigits",
     {2026, 1, 2, 3, 4, 5, 7},
     0,
     "dd.mm.yyyy",
     "hh:nn:ss",
     '.',
     ':',
     "02.01.2026 03:04:05:007"},
    {"MidnightZeroMilliseconds",
     {2026, 3, 1, 0, 0, 0, 0},
     0,
     "dd.mm.yyyy",
     "hh:nn:ss",
     '.',
     ':',
     "01.03.2026 00:00:00:000"},
    // The milliseconds round together with the seconds they belong to.
    {"RoundedUpIntoTheNextSecond",
     {2026, 12, 31, 23, 59, 59, 999},
     0.6,
     "dd.mm.yyyy",
     "hh:nn:ss",
     '.',
     ':',
     "01.01.2027 00:00:00:000"},
    // The regional formats decide date and time; the colon before the
    // milliseconds stays a colon whatever the time separator is.
    {"OtherRegionalFormats",
     {2026, 12, 12, 14, 5, 9, 123},
     0,
     "yyyy/mm/dd",
     "hh:nn:ss",
     '-',
     '.',
     "2026-12-12 14.05.09:123"},
};

class LoggerTimestamp : public ::testing::TestWithParam<TTimestampCase> {
 protected:
  LoggerTimestamp() : FSaved(HalvernFormatSettings()) {}
  ~LoggerTimestamp() override { HalvernFormatSettings() = FSaved; }

 private:
  TFormatSettings FSaved;
};

TEST_P(LoggerTimestamp, RegionalShortDateLongTimeAndMilliseconds) {
  const TTimestampCase& c = GetParam();
  TFormatSettings& settings = HalvernFormatSettings();
  settings.ShortDateFormat = c.ShortDateFormat;
  settings.LongTimeFormat = c.LongTimeFormat;
  settings.DateSeparator = c.DateSeparator;
  settings.TimeSeparator = c.TimeSeparator;
  const TDateTime value = EncodeDateTime(c.Parts) + c.ExtraMilliseconds / 86400000.0;
  EXPECT_EQ(FRLLogTimestamp(value), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Logger, LoggerTimestamp, ::testing::ValuesIn(kTimestampCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the request line ------------------------------------------------------------------------

struct TRequestLineCase {
  const char* Name;
  TFRLInfoServerLogFields Fields;
  bool ReadRequest;  // false: as the "Request" line sees the call, before it is read
  const char* QueryString;
};

void PrintTo(const TRequestLineCase& line_case, std::ostream* out) {
  *out << line_case.Name;
}

const TFRLInfoServerLogFields kAllFields{lfIPAddress, lfDate, lfBrowser, lfURL};

const TRequestLineCase kRequestLineCases[] = {
    {"NoField", {}, true, "TYPE=class"},
    {"UrlWithEmptyQuery", {lfURL}, true, ""},
    {"UrlMasksSecrets", {lfURL}, true, "USERNAME=anna&password=geheim"},
    {"DateOnly", {lfDate}, true, "TYPE=class"},
    {"AddressOnly", {lfIPAddress}, true, ""},
    {"BrowserOnly", {lfBrowser}, true, ""},
    {"AllFields", kAllFields, true, "TYPE=class&KEY=k"},
    {"AllFieldsBeforeTheCallIsRead", kAllFields, false, "TYPE=class"},
    {"NoFieldBeforeTheCallIsRead", {}, false, "TYPE=class"},
};

class LoggerRequestLine : public LoggerTest,
                          public ::testing::WithParamInterface<TRequestLineCase> {};

TEST_P(LoggerRequestLine, PrefixTimestampAndTheChosenFields) {
  const TRequestLineCase& c = GetParam();
  TFakeCall call;
  call.QueryString = c.QueryString;
  call.Variables["REMOTE_ADDR"] = "192.0.2.17";
  call.Variables["HTTP_USER_AGENT"] =
      "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
  EXTENSION_CONTROL_BLOCK block = call.Block();
  TFRLInfoServerRequest request(block, std::make_shared<TFRLInfoServerOptions>(false));
  if (c.ReadRequest) request.ReadRequest();

  TFRLInfoServerLogger logger(LogTo(LogFile(), c.Fields));
  logger.Log("Response", request);

  // What the fields add after "<prefix> <timestamp>: ".
  std::string expected_tail;
  if (c.ReadRequest) {
    const TFRLInfoServerRemoteHost* host = request.RemoteHost();
    ASSERT_NE(host, nullptr);
    ASSERT_FALSE(host->BrowserAsString().empty());
    if (c.Fields.Contains(lfDate)) expected_tail += DateToStr(request.DateTime());
    if (c.Fields.Contains(lfIPAddress)) expected_tail += " - 192.0.2.17";
    if (c.Fields.Contains(lfURL)) expected_tail += " " + MaskQuerySecrets(c.QueryString);
    if (c.Fields.Contains(lfBrowser)) expected_tail += " - " + host->BrowserAsString();
  } else if (c.Fields.Contains(lfURL)) {
    expected_tail = " ";  // no client yet, and no query string
  }

  const std::string line = AsciiFromUtf16LE(ReadFileText(LogFile()));
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      line, match,
      std::regex(R"(Response (\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3}): ([^\r\n]*)\r\n)")))
      << line;
  EXPECT_EQ(match[2].str(), expected_tail);
}

INSTANTIATE_TEST_SUITE_P(Logger, LoggerRequestLine, ::testing::ValuesIn(kRequestLineCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LoggerTest, RequestLineWithEveryFieldHasTheDocumentedShape) {
  TFakeCall call;
  call.QueryString = "TYPE=class&NAME=5a&PASSWORD=geheim";
  call.Variables["REMOTE_ADDR"] = "198.51.100.4";
  call.Variables["HTTP_USER_AGENT"] =
      "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";
  EXTENSION_CONTROL_BLOCK block = call.Block();
  TFRLInfoServerRequest request(block, std::make_shared<TFRLInfoServerOptions>(false));
  request.ReadRequest();
  TFRLInfoServerLogger logger(LogTo(LogFile(), kAllFields));
  logger.Log("Request", request);

  const std::string line = AsciiFromUtf16LE(ReadFileText(LogFile()));
  // Prefix, timestamp, the date directly after ": ", address, query, browser.
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(Request \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3}: \d\d\.\d\d\.\d{4})"
                       R"( - 198\.51\.100\.4 TYPE=class&NAME=5a&PASSWORD=\*\*\* - [^\r\n]+\r\n)")))
      << line;
}

// --- the host's log ---------------------------------------------------------------------------

TEST(LoggerServerLog, MessageReachesTheHostsLogEntryOfTheCall) {
  TFakeCall call;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  TFRLInfoServerLogger::AddServerLog("Anmeldung f\xC3\xBCr anna", block);
  EXPECT_EQ(call.ServerLog, "Anmeldung f\xC3\xBCr anna");
  TFRLInfoServerLogger::AddServerLog("; zweite", block);
  EXPECT_EQ(call.ServerLog, "Anmeldung f\xC3\xBCr anna; zweite");
}

// The size handed to the host counts the text's bytes and its NUL.
HSE_BOOL RecordSupportCall(HCONN conn, uint32_t request, void* buffer, uint32_t* size, uint32_t*) {
  auto& seen = *static_cast<std::vector<std::string>*>(conn);
  seen.push_back(std::to_string(request) + ":" + std::to_string(*size) + ":" +
                 std::string(static_cast<const char*>(buffer), *size));
  return 1;
}

TEST(LoggerServerLog, HandsTheTextWithItsNulAndTheAppendRequest) {
  std::vector<std::string> seen;
  EXTENSION_CONTROL_BLOCK block{};
  block.ConnID = &seen;
  block.ServerSupportFunction = RecordSupportCall;
  TFRLInfoServerLogger::AddServerLog("\xC3\xA4x", block);  // "äx": three bytes
  EXPECT_EQ(seen, std::vector<std::string>{std::string("1003:4:\xC3\xA4x\0", 11)});
}

}  // namespace
