// Journal priorities: written only to the stream that JOURNAL_STREAM names.
#include "foundation/HalvernJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "foundation/HalvernLogSinks.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

namespace {

// "DEV:INO" of an open file, as systemd writes it into JOURNAL_STREAM.
std::string StreamName(int file_descriptor) {
  // fstat supplies the device and inode numbers; joined with a colon they give the text that names
  // this open file as the journal stream.
  struct stat status {};
  EXPECT_EQ(fstat(file_descriptor, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

class JournalStreamTest : public testing::Test {
 protected:
  // FFolder is declared before the two streams, so the folder exists when their initializers open
  // files inside it.
  TTempFolder FFolder;
  FILE* FJournal = std::fopen(FFolder.File("journal").c_str(), "w");
  FILE* FOther = std::fopen(FFolder.File("other").c_str(), "w");
  // The destructor body runs before members are destroyed, so both streams close while their
  // folder still exists.
  ~JournalStreamTest() override {
    std::fclose(FJournal);
    std::fclose(FOther);
  }
};

TEST_F(JournalStreamTest, OnlyTheNamedStreamGetsPrefixes) {
  const int journal = fileno(FJournal);
  const int other = fileno(FOther);
  // Only the first case names the journal file; unset, empty, non-numeric and colon-less values
  // must all leave it unnamed.
  struct TCase {
    std::optional<std::string> Variable;
    bool JournalIsNamed;
  } cases[] = {
      {StreamName(journal), true}, {std::nullopt, false}, {"", false},
      {"not numbers", false},      {"12", false},
  };
  for (const TCase& c : cases) {
    TEnvironmentVariable variable("JOURNAL_STREAM", c.Variable);
    // Each failure message shows the case's value, or "(unset)" for nullopt.
    const std::string shown = c.Variable.value_or("(unset)");
    EXPECT_EQ(IsJournalStream(journal), c.JournalIsNamed) << shown;
    EXPECT_FALSE(IsJournalStream(other)) << shown;
    // A warning gets "<4>" only on the named stream; any other descriptor gets no prefix.
    EXPECT_EQ(JournalPrefix(journal, THalvernJournalLevel::Warning), c.JournalIsNamed ? "<4>" : "")
        << shown;
    EXPECT_EQ(JournalPrefix(other, THalvernJournalLevel::Warning), "") << shown;
  }
}

TEST(JournalLevelTest, EachEventTypeHasItsPriority) {
  // Errors and audit failures share priority 3, warnings 4, success and info kinds 6, and debug 7.
  const std::pair<THalvernLogEventType, const char*> cases[] = {
      {letError, "<3>"}, {letAuditFailure, "<3>"}, {letWarning, "<4>"},   {letSuccess, "<6>"},
      {letInfo, "<6>"},  {letAuditSuccess, "<6>"}, {letDebugInfo, "<7>"},
  };
  for (const auto& [event_type, text] : cases) {
    EXPECT_EQ(JournalLevelText(JournalLevel(event_type)), text) << LogEventTypeText(event_type);
  }
}

TEST(JournalLevelTest, ConsoleLogStartsEachLineWithItsPriorityWhenAsked) {
  std::ostringstream plain;
  std::ostringstream journal;
  THalvernConsoleLog plain_log(false, 0, plain);
  THalvernConsoleLog journal_log(false, 0, journal);
  // Both logs are built alike, so prefixes are the only difference between their outputs.
  journal_log.SetJournalPrefixes(true);
  for (THalvernConsoleLog* log : {&plain_log, &journal_log}) {
    log->AddEntry(letWarning, "disk almost full", "server", 0.0, "");
    log->AddEntry(letError, "cannot listen", "server", 0.0, "");
  }
  std::istringstream plain_lines(plain.str());
  std::istringstream journal_lines(journal.str());
  std::string plain_line;
  std::string journal_line;
  // The prefixes follow the AddEntry order: the warning, then the error.
  const char* prefixes[] = {"<4>", "<3>"};
  for (const char* prefix : prefixes) {
    ASSERT_TRUE(std::getline(plain_lines, plain_line));
    ASSERT_TRUE(std::getline(journal_lines, journal_line));
    // The journal line must be the plain line with only the prefix added.
    EXPECT_EQ(journal_line, prefix + plain_line);
    EXPECT_NE(plain_line.front(), '<');
  }
}

}  // namespace
