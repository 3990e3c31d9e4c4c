// The log facility: namespace filtering, the line and record formats of the
// four sinks, entry limits and the limit line, the text sink's buffer, CSV
// quoting, changes made under the manager's lock, OnError, and logging from
// several threads at once. Configuration from "<executable>.log.config" is
// tested with the preferences store, in tests/config.
//
// Files are written into a temporary folder and read back with the standard
// library. The debugger sink gets a collecting output instead of syslog and
// the console sink a string stream instead of standard output.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernLogSinks.h"
#include "foundation/HalvernLogs.h"
#include "platform/SystemError.h"

namespace {

// Tuesday, 5 March 2024, 14:07:09.042.
const TDateTime kStamp = EncodeDateTime({2024, 3, 5, 14, 7, 9, 42});
// The namespace that the tests enable and log to, so that entries reach the sinks.
const char* const kNamespace = "Halvern.Test";
const char* const kUser = "anna";
// The UTF-8 byte order mark, which a CSV file must start with.
const char* const kByteOrderMark = "\xEF\xBB\xBF";

// --- helpers -------------------------------------------------------------------

struct TRecordedEntry {
  THalvernLogEventType EventType;
  std::string EventText;
  std::string Namespace;
  TDateTime TimeStamp;
  std::string User;
};

// A sink that keeps every entry it is given.
class TRecordingLog : public THalvernAbstractLog {
 public:
  // Keeps a reference to the caller's vector, which must outlive the sink and so also the manager
  // that owns it.
  explicit TRecordingLog(std::vector<TRecordedEntry>& entries)
      : THalvernAbstractLog(true, 0), FEntries(entries) {}

  void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                const std::string& name_space, TDateTime time_stamp,
                const std::string& user) override {
    FEntries.push_back({event_type, event_text, name_space, time_stamp, user});
  }

 private:
  std::vector<TRecordedEntry>& FEntries;
};

// A sink that fails on every entry.
class TRaisingLog : public THalvernAbstractLog {
 public:
  // Every AddEntry raises, so the manager's handling of a failing sink can be checked.
  TRaisingLog() : THalvernAbstractLog(true, 0) {}

  void AddEntry(THalvernLogEventType, const std::string&, const std::string&, TDateTime,
                const std::string&) override {
    // The message is checked in the errors OnError collects.
    throw EHalvernException("Senke defekt");
  }
};

// A stream that takes its first `writes_allowed` writes and then none: a
// disk that fills up while the sink writes.
class TFillingStream : public TStream {
 public:
  // After writes_allowed writes, each Write returns 0 without raising, so the sink sees a short
  // write.
  explicit TFillingStream(int writes_allowed) : FWritesAllowed(writes_allowed) {}

  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    if (FWritesAllowed == 0) return 0;
    --FWritesAllowed;
    // The position moves only on accepted writes; Seek reports it whatever it is asked.
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FPosition; }

 private:
  int FWritesAllowed;
  int64_t FPosition = 0;
};

struct TReportedError {
  THalvernAbstractLog* Sender;
  std::string Message;
  // Filled from the exception when it is a system error.
  uint32_t SystemErrorCode;  // 0 when the error is not a system error
};

// Collects what OnError reports.
THalvernLogManagerErrorEvent CollectErrors(std::vector<TReportedError>& errors) {
  // The handler captures errors by reference, so the vector must outlive the manager it is given
  // to.
  return [&errors](THalvernAbstractLog* sender, const std::exception& e) {
    // Only system errors carry a code; every other exception records 0.
    const auto* system_error = dynamic_cast<const EHalvernWin32Error*>(&e);
    errors.push_back({sender, e.what(), system_error ? system_error->ErrorCode() : 0});
  };
}

// Each line is followed by line_end, the last one included, matching sinks that end every line. No
// lines give "".
std::string Joined(const std::vector<std::string>& lines, const std::string& line_end) {
  std::string text;
  for (const auto& line : lines) text += line + line_end;
  return text;
}

// Splits at CR LF; the text must end with one.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each pass takes the text up to the next CR LF and continues after it.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Any text after the last CR LF is a torn or unterminated line and fails the test. Empty text
  // yields no lines and passes.
  EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
  return lines;
}

std::vector<std::string> LfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Empty text is allowed; otherwise the last line must be terminated too.
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "text does not end with LF";
  return lines;
}

// The line of the debugger, console and text sinks for an entry of the tests.
std::string ExpectedLine(THalvernLogEventType event_type, const std::string& event_text) {
  // Fixed to kStamp, kUser and kNamespace. The time is hour, separator, minute, a dot, then
  // second; milliseconds do not appear.
  return std::string("05.03.2024 14:07.09 - [anna] [Halvern.Test] [") +
         LogEventTypeText(event_type) + "] " + event_text;
}

// A fresh temporary folder for each test.
class LogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "halvern-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Each test gets its own folder, so files from one test never meet another.
    FFolder = pattern;
  }
  // The folder and everything the sinks wrote go away with the test.
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  std::string PathOf(const std::string& name) const { return FFolder + "/" + name; }

  // Binary mode keeps CR LF as written; a missing file reads as an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, const std::string& content) {
    // Binary mode writes the content byte for byte, CR LF included.
    std::ofstream(path, std::ios::binary) << content;
  }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      // Full paths, so they compare directly with the FileName of the sinks.
      files.push_back(entry.path().string());
    }
    return files;
  }

  std::string FFolder;
};

// --- formats -------------------------------------------------------------------

struct TLineCase {
  const char* Name;
  THalvernLogEventType EventType;
  THalvernDateParts Time;
  const char* EventText;
  const char* Expected;
};

class LogLineFormat : public ::testing::TestWithParam<TLineCase> {};

TEST_P(LogLineFormat, WritesTimeUserNamespaceTypeAndText) {
  const TLineCase& c = GetParam();
  // All cases share namespace and user; only type, time and text vary.
  EXPECT_EQ(LogLineText(c.EventType, c.EventText, "Halvern.System.Sockets", EncodeDateTime(c.Time),
                        "anna"),
            c.Expected);
}

// The cases cover each event type's text. 999 ms still prints second 59, not the next second. An
// empty text leaves the trailing space, and quotes and semicolons pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Log, LogLineFormat,
    ::testing::Values(
        TLineCase{"Success",
                  letSuccess,
                  {2024, 3, 5, 14, 7, 9, 42},
                  "verbunden",
                  "05.03.2024 14:07.09 - [anna] [Halvern.System.Sockets] [SUCCESS] verbunden"},
        TLineCase{"Error",
                  letError,
                  {2025, 1, 1, 0, 0, 0, 0},
                  "Verbindung getrennt",
                  "01.01.2025 00:00.00 - [anna] [Halvern.System.Sockets] [ERROR] "
                  "Verbindung getrennt"},
        TLineCase{"Warning",
                  letWarning,
                  {1999, 12, 31, 23, 59, 59, 999},
                  "spät",
                  "31.12.1999 23:59.59 - [anna] [Halvern.System.Sockets] [WARNING] spät"},
        TLineCase{"Info",
                  letInfo,
                  {2024, 2, 29, 9, 5, 3, 0},
                  "a; \"b\"",
                  "29.02.2024 09:05.03 - [anna] [Halvern.System.Sockets] [INFO] a; \"b\""},
        TLineCase{"DebugInfo",
                  letDebugInfo,
                  {2024, 3, 5, 14, 7, 9, 0},
                  "Details",
                  "05.03.2024 14:07.09 - [anna] [Halvern.System.Sockets] [DEBUG INFO] Details"},
        TLineCase{"AuditSuccess",
                  letAuditSuccess,
                  {2024, 3, 5, 14, 7, 9, 0},
                  "ok",
                  "05.03.2024 14:07.09 - [anna] [Halvern.System.Sockets] [AUDIT SUCCESS] ok"},
        TLineCase{"AuditFailureEmptyText",
                  letAuditFailure,
                  {2024, 3, 5, 14, 7, 9, 0},
                  "",
                  "05.03.2024 14:07.09 - [anna] [Halvern.System.Sockets] [AUDIT FAILURE] "}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LogLineFormatSettings, TheColonAfterTheHourIsTheRegionalTimeSeparator) {
  // The settings are global, so the separator is saved and put back.
  TFormatSettings& settings = HalvernFormatSettings();
  const char saved = settings.TimeSeparator;
  settings.TimeSeparator = '-';
  const std::string line = LogLineText(letInfo, "x", "N", kStamp, "u");
  // Restored before the check, so a failing expectation does not leave the separator changed for
  // later tests.
  settings.TimeSeparator = saved;
  // Only the separator after the hour follows the setting; the dot before the seconds stays fixed.
  EXPECT_EQ(line, "05.03.2024 14-07.09 - [u] [N] [INFO] x");
}

struct TFileNameCase {
  const char* Name;
  const char* FileName;
  THalvernDateParts Time;
  const char* Expected;
};

class LogFileNames : public ::testing::TestWithParam<TFileNameCase> {};

TEST_P(LogFileNames, InsertTheTimeBeforeTheExtension) {
  const TFileNameCase& c = GetParam();
  // The time goes between the file name and its extension as year, month, day, a two-letter
  // weekday, hour, minute and second, each joined by a dash.
  EXPECT_EQ(TimeStampedFileName(c.FileName, EncodeDateTime(c.Time)), c.Expected);
}

// Only a dot in the last path component counts as an extension: with none the time is appended.
// With several, the last dot wins, as in .tar.gz. An empty name stays empty.
INSTANTIATE_TEST_SUITE_P(
    Log, LogFileNames,
    ::testing::Values(TFileNameCase{"FolderAndExtension",
                                    "/tmp/logs/app.log",
                                    {2024, 3, 5, 14, 7, 9, 0},
                                    "/tmp/logs/app-2024-03-05-Di-14-07-09.log"},
                      TFileNameCase{"SundayMorningPadded",
                                    "/tmp/logs/app.log",
                                    {2025, 1, 5, 8, 3, 4, 0},
                                    "/tmp/logs/app-2025-01-05-So-08-03-04.log"},
                      TFileNameCase{"LastDotIsTheExtension",
                                    "/tmp/app.tar.gz",
                                    {2024, 3, 5, 14, 7, 9, 0},
                                    "/tmp/app.tar-2024-03-05-Di-14-07-09.gz"},
                      TFileNameCase{"DotInFolderOnly",
                                    "/tmp/my.logs/app",
                                    {2024, 3, 5, 14, 7, 9, 0},
                                    "/tmp/my.logs/app-2024-03-05-Di-14-07-09"},
                      TFileNameCase{"NoFolder",
                                    "app.csv",
                                    {2024, 12, 28, 23, 59, 58, 0},
                                    "app-2024-12-28-Sa-23-59-58.csv"},
                      TFileNameCase{"EmptyStaysEmpty", "", {2024, 3, 5, 14, 7, 9, 0}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TCSVCase {
  const char* Name;
  std::vector<std::string> Values;
  const char* Expected;
};

class LogCSVQuoting : public ::testing::TestWithParam<TCSVCase> {};

TEST_P(LogCSVQuoting, QuotesOnlyValuesWithSeparatorQuoteOrLineBreak) {
  const TCSVCase& c = GetParam();
  // The separator is passed in, so a comma is ordinary text here.
  EXPECT_EQ(CSVRecordText(c.Values, ';'), c.Expected);
}

// Values containing the separator, a quote, CR or LF are quoted, with inner quotes doubled.
// Everything else, leading spaces included, is written as is, and each record ends with CR LF.
INSTANTIATE_TEST_SUITE_P(
    Log, LogCSVQuoting,
    ::testing::Values(TCSVCase{"Plain", {"a", "b c", "d,e"}, "a;b c;d,e\r\n"},
                      TCSVCase{"Separator", {"a;b", "c"}, "\"a;b\";c\r\n"},
                      TCSVCase{"QuotesDoubled", {"sagt \"hallo\""}, "\"sagt \"\"hallo\"\"\"\r\n"},
                      TCSVCase{"OnlyAQuote", {"\""}, "\"\"\"\"\r\n"},
                      TCSVCase{"CarriageReturn", {"a\rb"}, "\"a\rb\"\r\n"},
                      TCSVCase{"LineFeed", {"a\nb"}, "\"a\nb\"\r\n"},
                      TCSVCase{"LineBreakAndSeparator", {"x", "1;\r\n2"}, "x;\"1;\r\n2\"\r\n"},
                      TCSVCase{"EmptyValues", {"", "", ""}, ";;\r\n"},
                      TCSVCase{"LeadingSpaceNotQuoted", {" a "}, " a \r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- namespaces ----------------------------------------------------------------

struct TNamespaceCase {
  const char* Name;
  std::vector<std::string> Enabled;
  const char* EntryNamespace;
  bool Delivered;
};

class LogNamespaces : public ::testing::TestWithParam<TNamespaceCase> {};

TEST_P(LogNamespaces, OnlyEnabledNamespacesReachTheSinks) {
  const TNamespaceCase& c = GetParam();
  std::vector<TRecordedEntry> entries;
  // A path with no configuration file beside it, so the manager starts without sinks or
  // namespaces.
  THalvernLogManager manager("/nonexistent/program");
  manager.AddLog(std::make_unique<TRecordingLog>(entries));
  // Entries are delivered only for namespaces added here.
  for (const auto& name_space : c.Enabled) manager.AddNamespace(name_space);

  // The long form takes time stamp and user from the caller, so the result does not depend on the
  // clock.
  manager.AddEntry(letInfo, "text", c.EntryNamespace, kStamp, kUser);

  ASSERT_EQ(entries.size(), c.Delivered ? 1u : 0u);
  if (c.Delivered) {
    EXPECT_EQ(entries[0].Namespace, c.EntryNamespace);
  }
}

// Matching ignores case but is otherwise exact: neither parent nor child namespaces match, nor a
// prefix, nor a name with a trailing dot. An enabled empty name matches an entry with an empty
// namespace.
INSTANTIATE_TEST_SUITE_P(
    Log, LogNamespaces,
    ::testing::Values(
        TNamespaceCase{"Exact", {"Halvern.System.Sockets"}, "Halvern.System.Sockets", true},
        TNamespaceCase{"OtherCase", {"Halvern.System.Sockets"}, "hALVERN.system.SOCKETS", true},
        TNamespaceCase{"ChildOfEnabledParent",
                       {"Halvern.System.Sockets"},
                       "Halvern.System.Sockets.Recv",
                       false},
        TNamespaceCase{"ParentOfEnabledChild",
                       {"Halvern.System.Sockets.Recv"},
                       "Halvern.System.Sockets",
                       false},
        TNamespaceCase{"PrefixOfName", {"Halvern.System.Sock"}, "Halvern.System.Sockets", false},
        TNamespaceCase{"TrailingDot", {"Halvern.System."}, "Halvern.System", false},
        TNamespaceCase{"SecondOfSeveral",
                       {"Halvern.System.Remoting", "Halvern.System.Sockets.Recv"},
                       "HALVERN.SYSTEM.SOCKETS.RECV",
                       true},
        TNamespaceCase{"NoneEnabled", {}, "Halvern.System.Sockets", false},
        TNamespaceCase{"EmptyNameEnabled", {""}, "", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LogNamespaceList, ClearNamespacesDiscardsEverythingAgain) {
  std::vector<TRecordedEntry> entries;
  THalvernLogManager manager("/nonexistent/program");
  manager.AddLog(std::make_unique<TRecordingLog>(entries));
  manager.AddNamespace("A");
  manager.AddNamespace("B");
  EXPECT_EQ(manager.NamespaceCount(), 2);
  EXPECT_EQ(manager.Namespaces(1), "B");
  // The index accessors use the collection error for out-of-range indexes, like the lists.
  EXPECT_THROW(manager.Namespaces(2), EHalvernCollectionError);
  EXPECT_THROW(manager.Logs(-1), EHalvernCollectionError);

  // "b" is delivered because matching ignores case and "B" is enabled.
  manager.AddEntry(letInfo, "one", "b", kStamp, kUser);
  manager.ClearNamespaces();
  // After ClearNamespaces nothing is enabled, so "two" is dropped.
  manager.AddEntry(letInfo, "two", "b", kStamp, kUser);

  EXPECT_EQ(manager.NamespaceCount(), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].EventText, "one");
}

TEST(LogNamespaceList, EverySinkGetsTheEntryInTheOrderTheyWereAdded) {
  std::vector<TRecordedEntry> entries;
  std::vector<std::string> lines;
  THalvernLogManager manager("/nonexistent/program");
  // Two debugger sinks with their own output, to see the order the manager calls them in.
  manager.AddLog(std::make_unique<THalvernDebuggerLog>(
      false, 0, [&](const std::string& line) { lines.push_back("first " + line); }));
  manager.AddLog(std::make_unique<THalvernDebuggerLog>(
      false, 0, [&](const std::string& line) { lines.push_back("second " + line); }));
  manager.AddNamespace(kNamespace);

  manager.AddEntry(letWarning, "text", kNamespace, kStamp, kUser);

  EXPECT_EQ(manager.LogCount(), 2);
  // Sinks get each entry in the order they were added.
  EXPECT_EQ(lines, (std::vector<std::string>{"first " + ExpectedLine(letWarning, "text"),
                                             "second " + ExpectedLine(letWarning, "text")}));
}

TEST(LogEntryOverloads, TheShortFormsStampTheTimeAndTheProcessUser) {
  std::vector<TRecordedEntry> entries;
  THalvernLogManager manager("/nonexistent/program");
  manager.AddLog(std::make_unique<TRecordingLog>(entries));
  manager.AddNamespace(kNamespace);

  // The short forms read the clock themselves, so the stamp can only be bracketed.
  const TDateTime before = Now();
  manager.AddEntry(letInfo, "with user", kNamespace, "bert");
  // Without a user the entry carries the process's effective user: the account name, or the
  // numeric id when the account has none.
  manager.AddEntry(letError, "without user", kNamespace);
  const TDateTime after = Now();

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].User, "bert");
  EXPECT_EQ(entries[0].EventType, letInfo);
  EXPECT_EQ(entries[0].EventText, "with user");
  const passwd* process_user = getpwuid(geteuid());
  EXPECT_EQ(entries[1].User,
            process_user != nullptr ? process_user->pw_name : std::to_string(geteuid()));
  for (const auto& entry : entries) {
    EXPECT_GE(entry.TimeStamp, before);
    EXPECT_LE(entry.TimeStamp, after);
  }
}

TEST(LogProcessManager, IsOneObjectWithoutSinksConfiguredNextToTheExecutable) {
  // One manager per process, returned by reference on every call.
  THalvernLogManager& manager = HalvernLogManager();
  EXPECT_EQ(&manager, &HalvernLogManager());
  // No configuration file lies beside the test executable, so the process manager has no sinks and
  // no namespaces.
  EXPECT_EQ(manager.LogCount(), 0);
  EXPECT_EQ(manager.NamespaceCount(), 0);
  const std::string suffix = ".log.config";
  const std::string& config = manager.ConfigFileName();
  ASSERT_GT(config.size(), suffix.size());
  EXPECT_EQ(config.substr(config.size() - suffix.size()), suffix);
  // The configuration file is named after the executable: its path plus ".log.config", checked
  // against /proc/self/exe.
  EXPECT_TRUE(std::filesystem::equivalent(config.substr(0, config.size() - suffix.size()),
                                          "/proc/self/exe"))
      << config;
  // A manager built with a program path gets the suffix appended to that path.
  EXPECT_EQ(THalvernLogManager("/opt/ferulan/bin/host").ConfigFileName(),
            "/opt/ferulan/bin/host.log.config");
}

// --- the line sinks: debugger, console, text --------------------------------------

enum TLineSinkKind { lskDebugger, lskConsole, lskText };

// Entries are numbered from 1 in their text; kLimitLine stands for the limit line.
constexpr int kLimitLine = 0;

struct TLineScenario {
  const char* Name;
  bool ShowDebugInfo;
  int32_t EntryLimit;
  bool Enabled;
  std::vector<THalvernLogEventType> Entries;
  // An empty list means nothing is written at all.
  std::vector<int> Written;  // entry numbers in the output, kLimitLine for the limit line
};

// Combines each line sink with each scenario, so all three must agree on filtering and limits.
class LogLineSinks
    : public LogFolderTest,
      public ::testing::WithParamInterface<std::tuple<TLineSinkKind, TLineScenario>> {
 protected:
  std::unique_ptr<THalvernAbstractLog> CreateSink(TLineSinkKind kind, bool show_debug_info,
                                                  int32_t entry_limit) {
    switch (kind) {
      case lskDebugger:
        return std::make_unique<THalvernDebuggerLog>(
            show_debug_info, entry_limit,
            [this](const std::string& line) { FDebugLines.push_back(line); });
      case lskConsole:
        // The console sink writes to FConsole by reference instead of to standard output.
        return std::make_unique<THalvernConsoleLog>(show_debug_info, entry_limit, FConsole);
      case lskText:
        return std::make_unique<THalvernTextLog>(PathOf("sink.log"), 1000, show_debug_info,
                                                 entry_limit);
    }
    // Reached only for a value outside the enum.
    return nullptr;
  }

  // Compares the whole output: one call per line for the debugger, LF line
  // ends on the console, CR LF in the text file.
  void ExpectOutput(TLineSinkKind kind, const std::vector<std::string>& lines) {
    switch (kind) {
      case lskDebugger:
        EXPECT_EQ(FDebugLines, lines);
        break;
      case lskConsole:
        EXPECT_EQ(FConsole.str(), Joined(lines, "\n"));
        break;
      case lskText: {
        // The text sink writes under a time-stamped name, so its file is found by listing the
        // folder.
        const auto files = FilesInFolder();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(ReadFile(files[0]), Joined(lines, "\r\n"));
        break;
      }
    }
  }

  std::vector<std::string> FDebugLines;
  std::ostringstream FConsole;
};

TEST_P(LogLineSinks, WriteLinesUpToTheLimitAndThenTheLimitLine) {
  const auto& [kind, scenario] = GetParam();
  THalvernLogManager manager("/nonexistent/program");
  auto sink = CreateSink(kind, scenario.ShowDebugInfo, scenario.EntryLimit);
  // Kept before ownership moves to the manager, and usable only until ClearLogs frees the sink.
  THalvernAbstractLog* log = sink.get();
  // A disabled sink writes nothing, not even the limit line.
  log->SetEnabled(scenario.Enabled);
  manager.AddLog(std::move(sink));
  manager.AddNamespace(kNamespace);

  for (size_t i = 0; i < scenario.Entries.size(); ++i) {
    manager.AddEntry(scenario.Entries[i], "entry " + std::to_string(i + 1), kNamespace, kStamp,
                     kUser);
  }
  std::vector<std::string> expected;
  int written_entries = 0;
  for (const int number : scenario.Written) {
    if (number == kLimitLine) {
      // The limit line is the constant the sinks write once their entry limit is reached.
      expected.push_back(kHalvernLogLimitLine);
    } else {
      expected.push_back(
          ExpectedLine(scenario.Entries[number - 1], "entry " + std::to_string(number)));
      ++written_entries;
    }
  }
  // EntryCount counts entries written, not the limit line and not debug information that was
  // hidden. It is read before ClearLogs frees the sink.
  EXPECT_EQ(log->EntryCount(), written_entries);
  // Freeing the sinks makes the text sink write the lines still in its buffer.
  manager.ClearLogs();  // the text sink writes its buffer now

  ExpectOutput(kind, expected);
}

std::string LineSinkCaseName(
    const ::testing::TestParamInfo<std::tuple<TLineSinkKind, TLineScenario>>& info) {
  static const char* const kKinds[] = {"Debugger", "Console", "Text"};
  return std::string(kKinds[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).Name;
}

// With a limit of 2, the limit line follows the second entry and later entries are dropped without
// another. A limit of 1 writes the limit line right after the first entry, and hidden debug
// entries do not count towards the limit. Zero and negative limits mean no limit.
INSTANTIATE_TEST_SUITE_P(
    Log, LogLineSinks,
    ::testing::Combine(
        ::testing::Values(lskDebugger, lskConsole, lskText),
        ::testing::Values(
            TLineScenario{"DebugInfoHidden",
                          false,
                          0,
                          true,
                          {letInfo, letDebugInfo, letError, letAuditFailure},
                          {1, 3, 4}},
            TLineScenario{"DebugInfoShown",
                          true,
                          0,
                          true,
                          {letDebugInfo, letSuccess, letAuditSuccess, letWarning},
                          {1, 2, 3, 4}},
            TLineScenario{"LimitTwo",
                          false,
                          2,
                          true,
                          {letInfo, letWarning, letError, letSuccess},
                          {1, 2, kLimitLine}},
            TLineScenario{
                "LimitOneReachedByTheOnlyEntry", false, 1, true, {letInfo}, {1, kLimitLine}},
            TLineScenario{"HiddenDebugInfoDoesNotCount",
                          false,
                          2,
                          true,
                          {letDebugInfo, letInfo, letDebugInfo, letWarning, letError},
                          {2, 4, kLimitLine}},
            TLineScenario{"ZeroMeansNoLimit",
                          false,
                          0,
                          true,
                          {letInfo, letInfo, letInfo, letInfo, letInfo},
                          {1, 2, 3, 4, 5}},
            TLineScenario{
                "NegativeMeansNoLimit", false, -1, true, {letInfo, letInfo, letInfo}, {1, 2, 3}},
            TLineScenario{"Disabled", true, 0, false, {letInfo, letError}, {}})),
    LineSinkCaseName);

// --- text sink ------------------------------------------------------------------

class LogTextSink : public LogFolderTest {};

TEST_F(LogTextSink, WithBufferLimitThreeWritesEveryThirdLineAndTheRestWhenFreed) {
  THalvernLogManager manager("/nonexistent/program");
  // A buffer limit of 3: lines are written three at a time.
  auto sink = std::make_unique<THalvernTextLog>(PathOf("app.log"), 3, false, 0);
  // The time-stamped name is read before the sink moves to the manager.
  const std::string file = sink->FileName();
  manager.AddLog(std::move(sink));
  manager.AddNamespace(kNamespace);

  // The file grows only when the buffer reaches three lines: after entries 3 and 6. Entry 7 waits
  // in the buffer until the sink is freed.
  const size_t lines_in_file_after[] = {0, 0, 3, 3, 3, 6, 6};
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(lines_in_file_after); ++i) {
    const std::string text = "entry " + std::to_string(i + 1);
    manager.AddEntry(letInfo, text, kNamespace, kStamp, kUser);
    expected.push_back(ExpectedLine(letInfo, text));
    EXPECT_EQ(CrLfLines(ReadFile(file)).size(), lines_in_file_after[i]) << "after " << text;
  }
  manager.ClearLogs();

  EXPECT_EQ(ReadFile(file), Joined(expected, "\r\n"));
}

TEST_F(LogTextSink, TheLimitLineCountsTowardsTheBuffer) {
  THalvernLogManager manager("/nonexistent/program");
  // Buffer 3 and entry limit 2.
  auto sink = std::make_unique<THalvernTextLog>(PathOf("app.log"), 3, false, 2);
  const std::string file = sink->FileName();
  manager.AddLog(std::move(sink));
  manager.AddNamespace(kNamespace);

  manager.AddEntry(letInfo, "one", kNamespace, kStamp, kUser);
  EXPECT_EQ(ReadFile(file), "");
  // "two" reaches the limit, and the limit line joins the buffer as its third line, so all three
  // are written now without waiting for the sink to be freed.
  manager.AddEntry(letInfo, "two", kNamespace, kStamp, kUser);

  EXPECT_EQ(ReadFile(file), Joined({ExpectedLine(letInfo, "one"), ExpectedLine(letInfo, "two"),
                                    kHalvernLogLimitLine},
                                   "\r\n"));
}

TEST_F(LogTextSink, CreatesItsFileAtOnceUnderTheTimeStampedName) {
  const TDateTime before = Now();
  // The file is created in the constructor, before any entry.
  THalvernTextLog log(PathOf("app.log"), 1024, false, 0);
  const TDateTime after = Now();

  // The name carries the time of creation to the second.
  const std::string from_before = TimeStampedFileName(PathOf("app.log"), before);
  const std::string from_after = TimeStampedFileName(PathOf("app.log"), after);
  // The name has a resolution of one second, so a construction that crosses a second boundary may
  // carry either name.
  EXPECT_TRUE(log.FileName() == from_before || log.FileName() == from_after) << log.FileName();
  // Exactly one file exists, under the time-stamped name.
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{log.FileName()});
  EXPECT_EQ(log.BufferLimit(), 1024);
}

TEST_F(LogTextSink, AppendsToAnExistingFileAndKeepsUtf8Text) {
  const std::string existing = PathOf("existing.log");
  WriteFile(existing, "earlier line\r\n");
  std::string opened_name;
  THalvernLogManager manager("/nonexistent/program");
  // The opener receives the time-stamped name and returns the stream the sink writes to; here that
  // is the existing file, opened by OpenLogFile.
  manager.AddLog(std::make_unique<THalvernTextLog>(PathOf("app.log"), 1, false, 0,
                                                   [&](const std::string& file_name) {
                                                     opened_name = file_name;
                                                     return OpenLogFile(existing);
                                                   }));
  manager.AddNamespace(kNamespace);

  // A buffer limit of 1 writes this line at once; its UTF-8 bytes pass through unchanged.
  manager.AddEntry(letInfo, "Größe: 3 €", kNamespace, kStamp, kUser);

  EXPECT_NE(opened_name.find(FFolder + "/app-"), std::string::npos) << opened_name;
  // OpenLogFile appends: the earlier line stays ahead of the new one.
  EXPECT_EQ(ReadFile(existing), "earlier line\r\n" + ExpectedLine(letInfo, "Größe: 3 €") + "\r\n");
}

// --- CSV sink -------------------------------------------------------------------

struct TCSVSinkCase {
  const char* Name;
  THalvernLogEventType EventType;
  const char* User;
  const char* Namespace;
  const char* EventText;
  const char* Record;
};

class LogCSVSink : public LogFolderTest, public ::testing::WithParamInterface<TCSVSinkCase> {};

TEST_P(LogCSVSink, WritesTheMarkAndOneRecordPerEntry) {
  const TCSVSinkCase& c = GetParam();
  THalvernLogManager manager("/nonexistent/program");
  // Debug information shown and no entry limit.
  auto sink = std::make_unique<THalvernCSVLog>(PathOf("app.csv"), true, 0);
  const std::string file = sink->FileName();
  manager.AddLog(std::move(sink));
  // The entry's own namespace is enabled, so even "N;1" is delivered.
  manager.AddNamespace(c.Namespace);

  manager.AddEntry(c.EventType, c.EventText, c.Namespace, kStamp, c.User);
  // Written at once, without waiting for the sink to be freed.
  EXPECT_EQ(ReadFile(file), std::string(kByteOrderMark) + c.Record);
}

// A CSV record is date, time with seconds, user, namespace, type and text. Any field is quoted by
// the rules tested in LogCSVQuoting, user and namespace included.
INSTANTIATE_TEST_SUITE_P(
    Log, LogCSVSink,
    ::testing::Values(
        TCSVSinkCase{"Plain", letError, "anna", "Halvern.Test", "Verbindung getrennt",
                     "05.03.2024;14:07:09;anna;Halvern.Test;ERROR;Verbindung getrennt\r\n"},
        TCSVSinkCase{"DebugInfoShown", letDebugInfo, "anna", "Halvern.Test", "Details",
                     "05.03.2024;14:07:09;anna;Halvern.Test;DEBUG INFO;Details\r\n"},
        TCSVSinkCase{"SeparatorInText", letInfo, "anna", "Halvern.Test", "a;b",
                     "05.03.2024;14:07:09;anna;Halvern.Test;INFO;\"a;b\"\r\n"},
        TCSVSinkCase{"QuoteInText", letInfo, "anna", "Halvern.Test", "sagt \"nein\"",
                     "05.03.2024;14:07:09;anna;Halvern.Test;INFO;\"sagt \"\"nein\"\"\"\r\n"},
        TCSVSinkCase{"LineBreakInText", letWarning, "anna", "Halvern.Test", "Zeile 1\r\nZeile 2",
                     "05.03.2024;14:07:09;anna;Halvern.Test;WARNING;\"Zeile 1\r\nZeile 2\"\r\n"},
        TCSVSinkCase{"SeparatorInUserAndNamespace", letAuditSuccess, "a;b", "N;1", "ok",
                     "05.03.2024;14:07:09;\"a;b\";\"N;1\";AUDIT SUCCESS;ok\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

class LogCSVSinkLimits : public LogFolderTest {};

TEST_F(LogCSVSinkLimits, StopsAtTheLimitWithoutALimitLineAndDropsHiddenDebugInfo) {
  THalvernLogManager manager("/nonexistent/program");
  auto sink = std::make_unique<THalvernCSVLog>(PathOf("app.csv"), false, 2);
  THalvernCSVLog* log = sink.get();
  const std::string file = log->FileName();
  manager.AddLog(std::move(sink));
  manager.AddNamespace(kNamespace);

  // Hidden debug information is neither written nor counted.
  manager.AddEntry(letDebugInfo, "hidden", kNamespace, kStamp, kUser);
  manager.AddEntry(letInfo, "one", kNamespace, kStamp, kUser);
  manager.AddEntry(letInfo, "two", kNamespace, kStamp, kUser);
  manager.AddEntry(letInfo, "three", kNamespace, kStamp, kUser);

  EXPECT_EQ(log->EntryCount(), 2);
  // At the limit the CSV sink stops without a limit line, so "three" leaves no trace.
  EXPECT_EQ(ReadFile(file), std::string(kByteOrderMark) +
                                "05.03.2024;14:07:09;anna;Halvern.Test;INFO;one\r\n"
                                "05.03.2024;14:07:09;anna;Halvern.Test;INFO;two\r\n");
}

TEST_F(LogCSVSinkLimits, AnExistingFileIsAppendedToWithoutASecondMark) {
  const std::string existing = PathOf("existing.csv");
  WriteFile(existing, std::string(kByteOrderMark) + "earlier\r\n");
  THalvernLogManager manager("/nonexistent/program");
  manager.AddLog(std::make_unique<THalvernCSVLog>(
      PathOf("app.csv"), false, 0, [&](const std::string&) { return OpenLogFile(existing); }));
  manager.AddNamespace(kNamespace);

  manager.AddEntry(letInfo, "new", kNamespace, kStamp, kUser);

  // The file keeps a single mark ahead of the old and new records.
  EXPECT_EQ(ReadFile(existing),
            std::string(kByteOrderMark) +
                "earlier\r\n05.03.2024;14:07:09;anna;Halvern.Test;INFO;new\r\n");
}

// --- changes under the lock ---------------------------------------------------------

TEST(LogConfigure, AnotherThreadSeesNoneOrAllOfTheChanges) {
  THalvernLogManager manager("/nonexistent/program");
  std::vector<TRecordedEntry> entries;
  std::atomic<bool> reader_started{false};
  int logs_seen = -1;
  std::thread reader;
  // Configure runs the function while holding the manager's lock, and other threads' calls wait
  // for it.
  manager.Configure([&] {
    reader = std::thread([&] {
      reader_started = true;
      // LogCount waits for the lock, so it runs only after both sinks are added and reads 2, not
      // 0.
      logs_seen = manager.LogCount();
    });
    while (!reader_started) std::this_thread::yield();
    // Room for the reader to count now, which it could if the lock were not held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    manager.AddLog(std::make_unique<TRecordingLog>(entries));
    manager.AddLog(std::make_unique<TRecordingLog>(entries));
  });
  // The reader can finish only once Configure has released the lock, so the join comes after it.
  reader.join();
  EXPECT_EQ(logs_seen, 2);
}

TEST(LogConfigure, AnErrorPropagatesAndTheChangesBeforeItStay) {
  THalvernLogManager manager("/nonexistent/program");
  // Configure lets the function's exception out unchanged.
  EXPECT_THROW(manager.Configure([&] {
    manager.AddNamespace("Halvern.First");
    throw EConvertError("'viele' is not a valid integer value");
  }),
               EConvertError);
  // Changes made before the exception stay: there is no rollback.
  ASSERT_EQ(manager.NamespaceCount(), 1);
  EXPECT_EQ(manager.Namespaces(0), "Halvern.First");
}

// --- the check without the lock -----------------------------------------------------

const THalvernLogEventType kAllEventTypes[] = {
    letSuccess, letError, letWarning, letInfo, letDebugInfo, letAuditSuccess, letAuditFailure};

// What IsTypeLogged answers for letInfo (every type but debug information
// goes the same way) and for letDebugInfo after each change, in order.
struct TTypeCheckStep {
  const char* Change;
  std::function<void(THalvernLogManager&)> Apply;
  bool Logged;
  bool DebugLogged;
};

// A sink whose lines are thrown away; only its debug flag matters to IsTypeLogged.
std::unique_ptr<THalvernAbstractLog> DebuggerSink(bool show_debug_info) {
  return std::make_unique<THalvernDebuggerLog>(show_debug_info, 0, [](const std::string&) {});
}

TEST(LogTypeCheck, FollowsEveryChangeOfSinksAndNamespaces) {
  // A type counts as logged only with at least one sink and one namespace, whatever the namespace
  // is called. Debug information also needs a sink that shows it. Changes made inside Configure
  // count once it returns, even when it fails, as the last step shows.
  const std::vector<TTypeCheckStep> steps = {
      {"nothing yet", [](THalvernLogManager&) {}, false, false},
      {"a sink without debug information",
       [](THalvernLogManager& m) { m.AddLog(DebuggerSink(false)); }, false, false},
      {"a namespace", [](THalvernLogManager& m) { m.AddNamespace(kNamespace); }, true, false},
      {"a sink with debug information", [](THalvernLogManager& m) { m.AddLog(DebuggerSink(true)); },
       true, true},
      {"no namespace", [](THalvernLogManager& m) { m.ClearNamespaces(); }, false, false},
      {"a namespace again", [](THalvernLogManager& m) { m.AddNamespace("Other"); }, true, true},
      {"no sink", [](THalvernLogManager& m) { m.ClearLogs(); }, false, false},
      {"a configuration that adds a sink without debug information",
       [](THalvernLogManager& m) { m.Configure([&m] { m.AddLog(DebuggerSink(false)); }); }, true,
       false},
      {"a configuration that fails after clearing the namespaces",
       [](THalvernLogManager& m) {
         EXPECT_THROW(m.Configure([&m] {
           m.ClearNamespaces();
           throw EConvertError("kaputt");
         }),
                      EConvertError);
       },
       false, false},
  };
  THalvernLogManager manager("/nonexistent/program");
  for (const TTypeCheckStep& step : steps) {
    step.Apply(manager);
    for (const THalvernLogEventType type : kAllEventTypes) {
      // Every type but letDebugInfo must follow Logged.
      const bool expected = type == letDebugInfo ? step.DebugLogged : step.Logged;
      EXPECT_EQ(manager.IsTypeLogged(type), expected)
          << "after " << step.Change << ", type " << LogEventTypeText(type);
    }
  }
}

TEST(LogTypeCheck, EntriesAreWrittenAsSoonAsAChangeEnablesTheirType) {
  std::vector<std::string> lines;
  THalvernLogManager manager("/nonexistent/program");
  const auto add_sink = [&](bool show_debug_info) {
    manager.AddLog(std::make_unique<THalvernDebuggerLog>(
        show_debug_info, 0, [&lines](const std::string& line) { lines.push_back(line); }));
  };

  // Without a sink or namespace the entry is dropped for good; adding them later does not replay
  // it.
  manager.AddEntry(letInfo, "before any sink", kNamespace, kStamp, kUser);
  add_sink(false);
  manager.AddEntry(letInfo, "before any namespace", kNamespace, kStamp, kUser);
  manager.AddNamespace(kNamespace);
  manager.AddEntry(letInfo, "first", kNamespace, kStamp, kUser);
  // The only sink hides debug information.
  manager.AddEntry(letDebugInfo, "hidden by the sink", kNamespace, kStamp, kUser);
  // Not an enabled namespace, so dropped.
  manager.AddEntry(letInfo, "other namespace", "Halvern.Other", kStamp, kUser);
  add_sink(true);
  // Both sinks get this entry, but only the second shows debug information, so one line results.
  manager.AddEntry(letDebugInfo, "shown by the second sink", kNamespace, kStamp, kUser);
  manager.ClearLogs();
  // ClearLogs removed every sink, so nothing is written.
  manager.AddEntry(letError, "after the sinks went", kNamespace, kStamp, kUser);
  // A sink added inside Configure takes effect once Configure returns; the namespace is still
  // enabled.
  manager.Configure([&] { add_sink(false); });
  manager.AddEntry(letError, "configured", kNamespace, kStamp, kUser);

  EXPECT_EQ(lines, (std::vector<std::string>{
                       ExpectedLine(letInfo, "first"),
                       ExpectedLine(letDebugInfo, "shown by the second sink"),
                       ExpectedLine(letError, "configured"),
                   }));
}

TEST(LogTypeCheck, AnEntryLoggedWhileConfigureRunsWaitsForItAndIsWritten) {
  THalvernLogManager manager("/nonexistent/program");
  std::vector<TRecordedEntry> entries;
  std::atomic<bool> logger_started{false};
  std::thread logger;
  manager.Configure([&] {
    logger = std::thread([&] {
      logger_started = true;
      // AddEntry blocks until Configure returns and is then written to the sink added meanwhile.
      // It must not first decide from the earlier state that nothing is logged.
      manager.AddEntry(letInfo, "while configuring", kNamespace, kStamp, kUser);
    });
    while (!logger_started) std::this_thread::yield();
    // Room for the logger to reach its check, which must not find "nothing logged".
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    manager.AddLog(std::make_unique<TRecordingLog>(entries));
    manager.AddNamespace(kNamespace);
  });
  // The logger waits for the lock, so it can be joined only after Configure ends.
  logger.join();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].EventText, "while configuring");
}

// --- errors ----------------------------------------------------------------------

class LogErrors : public LogFolderTest {};

TEST_F(LogErrors, AFileThatCannotBeOpenedIsReportedOnceWhenTheSinkIsAdded) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<THalvernAbstractLog>(const std::string&)> Create;
  };
  const TCase cases[] = {
      {"text",
       [](const std::string& name) {
         return std::make_unique<THalvernTextLog>(name, 1, false, 0);
       }},
      {"csv",
       [](const std::string& name) { return std::make_unique<THalvernCSVLog>(name, false, 0); }},
      {"text without name",
       [](const std::string&) { return std::make_unique<THalvernTextLog>("", 1, false, 0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TReportedError> errors;
    THalvernLogManager manager("/nonexistent/program");
    manager.SetOnError(CollectErrors(errors));
    // The folder does not exist, so the file cannot be opened.
    auto sink = c.Create(PathOf("missing-folder/app.log"));
    THalvernAbstractLog* log = sink.get();
    // Errors are reported through the manager's OnError, so none can be reported while the sink
    // has no manager.
    EXPECT_TRUE(errors.empty()) << "reported before the sink belongs to the manager";
    // The failure to open is reported when the sink is added.
    manager.AddLog(std::move(sink));
    manager.AddNamespace(kNamespace);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Sender, log);
    // Either code may be reported for a file in a missing folder.
    EXPECT_TRUE(errors[0].SystemErrorCode == kErrorFileNotFound ||
                errors[0].SystemErrorCode == kErrorPathNotFound)
        << errors[0].Message;

    // A sink without a file drops entries silently and raises nothing, and freeing it reports
    // nothing more.
    EXPECT_NO_THROW(manager.AddEntry(letInfo, "dropped", kNamespace, kStamp, kUser));
    EXPECT_NO_THROW(manager.ClearLogs());
    EXPECT_EQ(errors.size(), 1u);
  }
  // None of the three cases leaves a file behind.
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(LogErrors, AFailedTextWriteIsReportedAndTheBufferIsEmptiedAnyway) {
  std::vector<TReportedError> errors;
  THalvernLogManager manager("/nonexistent/program");
  manager.SetOnError(CollectErrors(errors));
  // A real file that refuses every byte with "no space left".
  auto sink =
      std::make_unique<THalvernTextLog>(PathOf("app.log"), 2, false, 0, [](const std::string&) {
        // /dev/full takes the file open but refuses every write with "no space left".
        return std::make_unique<THalvernFileStream>("/dev/full", fomOpenWrite, famShareDenyNone);
      });
  THalvernAbstractLog* log = sink.get();
  manager.AddLog(std::move(sink));
  manager.AddNamespace(kNamespace);

  // With buffer limit 2 the first line only waits in the buffer, so there is no write and no
  // error.
  manager.AddEntry(letInfo, "one", kNamespace, kStamp, kUser);
  EXPECT_TRUE(errors.empty());
  // The second line fills the buffer, and the failed write is reported, not raised.
  EXPECT_NO_THROW(manager.AddEntry(letInfo, "two", kNamespace, kStamp, kUser));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Sender, log);
  EXPECT_EQ(errors[0].SystemErrorCode, kErrorDiskFull) << errors[0].Message;

  // The failed lines are gone: the next flush comes after two new lines.
  manager.AddEntry(letInfo, "three", kNamespace, kStamp, kUser);
  EXPECT_EQ(errors.size(), 1u);
  // The next failed flush comes with "four".
  manager.AddEntry(letInfo, "four", kNamespace, kStamp, kUser);
  EXPECT_EQ(errors.size(), 2u);
  manager.ClearLogs();
  EXPECT_EQ(errors.size(), 2u) << "nothing left to write when freed";
}

TEST_F(LogErrors, AFailedCSVWriteIsReportedAndNotCounted) {
  std::vector<TReportedError> errors;
  THalvernLogManager manager("/nonexistent/program");
  manager.SetOnError(CollectErrors(errors));
  // The mark fits, the records do not.
  auto sink = std::make_unique<THalvernCSVLog>(PathOf("app.csv"), false, 0, [](const std::string&) {
    // One write is accepted, the mark; each record after it is a short write.
    return std::make_unique<TFillingStream>(1);
  });
  THalvernAbstractLog* log = sink.get();
  manager.AddLog(std::move(sink));
  manager.AddNamespace(kNamespace);

  EXPECT_NO_THROW(manager.AddEntry(letInfo, "one", kNamespace, kStamp, kUser));
  // Each failed record is reported once, through OnError, not raised.
  EXPECT_NO_THROW(manager.AddEntry(letInfo, "two", kNamespace, kStamp, kUser));

  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Sender, log);
  // Records that could not be written are not counted.
  EXPECT_EQ(log->EntryCount(), 0);
}

TEST_F(LogErrors, AFailingSinkIsReportedAndTheNextSinkStillGetsTheEntry) {
  std::vector<TReportedError> errors;
  std::vector<TRecordedEntry> entries;
  // A stream without a buffer fails every write.
  std::ostream broken_console(nullptr);  // every write fails
  THalvernLogManager manager("/nonexistent/program");
  manager.SetOnError(CollectErrors(errors));
  auto raising = std::make_unique<TRaisingLog>();
  auto console = std::make_unique<THalvernConsoleLog>(false, 0, broken_console);
  THalvernAbstractLog* raising_log = raising.get();
  THalvernAbstractLog* console_log = console.get();
  manager.AddLog(std::move(raising));
  manager.AddLog(std::move(console));
  manager.AddLog(std::make_unique<TRecordingLog>(entries));
  manager.AddNamespace(kNamespace);

  EXPECT_NO_THROW(manager.AddEntry(letInfo, "one", kNamespace, kStamp, kUser));
  EXPECT_NO_THROW(manager.AddEntry(letInfo, "two", kNamespace, kStamp, kUser));

  // Two failing sinks times two entries, reported in sink order for each entry: raising, console,
  // raising, console.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].Sender, raising_log);
  EXPECT_EQ(errors[0].Message, "Senke defekt");
  EXPECT_EQ(errors[1].Sender, console_log);
  // A console failure does not disable the console sink for later lines.
  EXPECT_EQ(errors[3].Sender, console_log) << "the console is tried again for each line";
  // The recording sink, added last, still gets both entries.
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(LogErrors, WithoutHandlerOrWithAFailingHandlerErrorsStayInsideTheManager) {
  // Errors must stay inside the manager both with no handler at all and with a handler that raises
  // itself.
  for (const bool handler_fails : {false, true}) {
    SCOPED_TRACE(handler_fails ? "failing handler" : "no handler");
    std::vector<TRecordedEntry> entries;
    THalvernLogManager manager("/nonexistent/program");
    if (handler_fails) {
      manager.SetOnError(
          [](THalvernAbstractLog*, const std::exception&) { throw EHalvernException("Handler"); });
    }
    // This sink fails to open its file when added, and the raising sink fails on the entry.
    manager.AddLog(
        std::make_unique<THalvernTextLog>(PathOf("missing-folder/app.log"), 1, false, 0));
    manager.AddLog(std::make_unique<TRaisingLog>());
    manager.AddLog(std::make_unique<TRecordingLog>(entries));
    manager.AddNamespace(kNamespace);

    EXPECT_NO_THROW(manager.AddEntry(letInfo, "one", kNamespace, kStamp, kUser));
    // Sinks after the failing ones still get the entry.
    EXPECT_EQ(entries.size(), 1u);
  }
}

TEST_F(LogErrors, ATimeStampOutsideTheCalendarIsReportedNotRaised) {
  std::vector<TReportedError> errors;
  std::vector<std::string> lines;
  THalvernLogManager manager("/nonexistent/program");
  manager.SetOnError(CollectErrors(errors));
  manager.AddLog(std::make_unique<THalvernDebuggerLog>(
      false, 0, [&](const std::string& line) { lines.push_back(line); }));
  manager.AddNamespace(kNamespace);

  // NaN is no valid time. Formatting it fails, which is reported through OnError rather than
  // raised.
  EXPECT_NO_THROW(manager.AddEntry(letInfo, "when?", kNamespace, std::nan(""), kUser));

  EXPECT_EQ(errors.size(), 1u);
  // The line that could not be formatted is not written.
  EXPECT_TRUE(lines.empty());
}

// --- several threads ---------------------------------------------------------------

constexpr int kThreads = 8;
constexpr int kEntriesPerThread = 250;

// Checks that every line is whole and that each thread's entries arrived
// complete and in order: each line must be the next line of one thread.
void ExpectWholeLinesInOrder(const std::vector<std::string>& lines,
                             const std::function<std::string(int thread, int entry)>& line_of) {
  // No line lost and none added.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntriesPerThread));
  std::vector<int> next_entry(kThreads, 0);
  for (const auto& line : lines) {
    int thread = 0;
    // Threads that are done or whose next line differs are skipped. The user in each line tells
    // the threads apart, so at most one can match.
    while (thread < kThreads && (next_entry[thread] == kEntriesPerThread ||
                                 line != line_of(thread, next_entry[thread]))) {
      ++thread;
    }
    ASSERT_LT(thread, kThreads) << "not the next whole line of any thread: " << line;
    ++next_entry[thread];
  }
}

class LogConcurrency : public LogFolderTest {};

TEST_F(LogConcurrency, ThreadsLoggingAtOnceProduceWholeLines) {
  std::vector<std::string> debug_lines;
  std::ostringstream console;
  THalvernLogManager manager("/nonexistent/program");
  std::vector<TReportedError> errors;
  manager.SetOnError(CollectErrors(errors));
  manager.AddLog(std::make_unique<THalvernDebuggerLog>(
      false, 0, [&](const std::string& line) { debug_lines.push_back(line); }));
  manager.AddLog(std::make_unique<THalvernConsoleLog>(false, 0, console));
  // Buffer limit 7, so the text sink writes in many batches while the threads run.
  auto text = std::make_unique<THalvernTextLog>(PathOf("app.log"), 7, false, 0);
  auto csv = std::make_unique<THalvernCSVLog>(PathOf("app.csv"), false, 0);
  const std::string text_file = text->FileName();
  const std::string csv_file = csv->FileName();
  manager.AddLog(std::move(text));
  manager.AddLog(std::move(csv));
  manager.AddNamespace(kNamespace);

  // Long texts, so that lines written without the lock would tear.
  const std::string padding(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The user names the thread, so each line can be traced to its thread.
      const std::string user = "worker " + std::to_string(t);
      for (int i = 0; i < kEntriesPerThread; ++i) {
        manager.AddEntry(letInfo, "entry " + std::to_string(i) + " " + padding, kNamespace, kStamp,
                         user);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Freeing the sinks writes the text sink's last buffered lines before the files are read.
  manager.ClearLogs();

  EXPECT_TRUE(errors.empty());
  const auto line_of = [&](int thread, int entry) {
    return "05.03.2024 14:07.09 - [worker " + std::to_string(thread) +
           "] [Halvern.Test] [INFO] entry " + std::to_string(entry) + " " + padding;
  };
  ExpectWholeLinesInOrder(debug_lines, line_of);
  ExpectWholeLinesInOrder(LfLines(console.str()), line_of);
  ExpectWholeLinesInOrder(CrLfLines(ReadFile(text_file)), line_of);

  const std::string csv_text = ReadFile(csv_file);
  // Starts-with check: the file must begin with the mark.
  ASSERT_EQ(csv_text.rfind(kByteOrderMark, 0), 0u);
  // The mark takes three bytes, so records start at offset 3.
  ExpectWholeLinesInOrder(CrLfLines(csv_text.substr(3)), [&](int thread, int entry) {
    return "05.03.2024;14:07:09;worker " + std::to_string(thread) + ";Halvern.Test;INFO;entry " +
           std::to_string(entry) + " " + padding;
  });
}

}  // namespace
