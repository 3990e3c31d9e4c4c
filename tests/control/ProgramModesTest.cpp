// The program's command line, run as a process: the screenshot of a tab,
// the extracted texts of the window and messages, the usage.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ProgramTexts.h"
#include "WindowTestSupport.h"
#include "control/ControlCommandLine.h"
#include "control/ControlProgram.h"
#include "i18n/HalvernI18n.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

namespace {

// Result of one run; ExitCode stays -1 when the program did not end within the wait or did not
// exit normally, so a test that expects 0 or 2 fails instead of reading a default.
struct TRun {
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

// Runs the program with the test's registry and application-data folders.
TRun RunProgram(const QStringList& arguments) {
  QProcess process;
  // The child gets this process's whole environment unchanged; nothing is added for it here.
  process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  process.start(FERULAN_CONTROL_PROGRAM, arguments);
  TRun run;
  // Waits at most 60 s; on timeout the run keeps ExitCode -1 and empty Output and Errors, and
  // QProcess's destructor then ends the child.
  if (!process.waitForFinished(60000)) return run;
  // After a crash exitCode() carries no meaning, so it is mapped to -1 like a timeout.
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = process.readAllStandardOutput().toStdString();
  run.Errors = process.readAllStandardError().toStdString();
  return run;
}

// Runs the program once for each of tabs 1, 2 and 7, each into its own PNG file, and compares
// every picture with the earlier ones.
TEST(ProgramModesTest, TheScreenshotShowsTheChosenTabOfTheWindow) {
  const TGatewayFolders folders;
  // The registry file is written once before the three runs, so every run sees the same product
  // version.
  WriteFileText(folders.File("registry.xml"), RegistryXml({{"ProductVersion", "6.0.173"}}));
  std::vector<QImage> pictures;
  for (const int tab : {1, 2, 7}) {
    SCOPED_TRACE(tab);
    const std::string file = folders.File("tab" + std::to_string(tab) + ".png");
    const TRun run =
        RunProgram({"--screenshot", QString::fromStdString(file), "--tab", QString::number(tab)});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
    // Every tab is captured at the same fixed window size.
    EXPECT_EQ(image.size(), QSize(561, 480));
    std::set<QRgb> colours;
    // Samples every third pixel in both directions: at 561 by 480 that is 187 by 160, or 29920
    // samples.
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    // More than 20 distinct colours among the samples rules out a blank or single-coloured
    // capture.
    EXPECT_GT(colours.size(), 20u);
    // For tabs 1, 2, 7 this makes 0, 1 and then 2 comparisons; equal pictures would mean --tab did
    // not switch the page.
    for (const QImage& other : pictures) EXPECT_NE(image, other);
    pictures.push_back(image);
  }
}

// The configuration file is cut off after its opening tag, so it cannot be parsed.
TEST(ProgramModesTest, TheScreenshotReportsABrokenConfigurationWithoutWaiting) {
  const TGatewayFolders folders;
  WriteFileText(folders.ConfigurationFile(), "<Preferences>");
  const TRun run = RunProgram({"--screenshot", QString::fromStdString(folders.File("s.png"))});
  // The run still ends with 0: the unreadable configuration is reported on stderr rather than in a
  // box that would wait for a click.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Errors.find("Die Konfigurationsdatei kann nicht gelesen werden"), std::string::npos)
      << run.Errors;
  // Only "OK" keeps the broken file.
  EXPECT_EQ(ReadFileText(folders.ConfigurationFile()), "<Preferences>");
}

// Extracts the window's texts to a file and checks that each known program text appears in it
// under its hash key.
TEST(ProgramModesTest, ExtractedStringsListEveryTextOfTheWindowWithItsKey) {
  const TGatewayFolders folders;
  const std::string file = folders.File("texts.lng");
  const TRun run = RunProgram({"--extract-strings", QString::fromStdString(file)});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  const std::string texts = ReadFileText(file);
  // Builds the key prefix of an entry: the hash as an unsigned 32-bit value in eight upper-case
  // hex digits plus "=", so a hash of -1 gives "FFFFFFFF=".
  const auto key = [](const std::string& text) {
    // Eight hex digits and the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X",
                  static_cast<uint32_t>(THalvernI18nManager::GetStringHash(text)));
    return std::string(hex) + "=";
  };
  // Key and escaped text must stand together in one entry, not merely both somewhere in the file.
  for (const std::string text : kProgramTexts) {
    EXPECT_NE(texts.find(key(text) + THalvernI18nManager::EscapeString(text)), std::string::npos)
        << text;
  }
  // A message of several lines, whatever form its line breaks take in the file.
  EXPECT_NE(texts.find(key(kBrokenConfigurationMessage)), std::string::npos);
  // The window was not filled: no configuration value is offered for translation.
  EXPECT_EQ(texts.find("{00000000-0000-0000-0000-000000000000}"), std::string::npos);
}

// The English file shipped next to the program translates exactly the texts
// the program has: no key it could never use, and no text left in German.
TEST(ProgramModesTest, TheShippedEnglishFileMatchesTheExtractedTexts) {
  const TGatewayFolders folders;
  const std::string extracted_file = folders.File("texts.lng");
  const TRun run = RunProgram({"--extract-strings", QString::fromStdString(extracted_file)});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  // The extracted file is read back through the same loader as the shipped one, so both are
  // compared by key and not by file layout.
  THalvernI18nManager extracted;
  extracted.LoadStrings(extracted_file);
  THalvernI18nManager english;
  // The shipped English file is looked up in the folder that holds the built program.
  english.LoadStrings((std::filesystem::path(FERULAN_CONTROL_PROGRAM).parent_path() /
                       "ferulanInfoServerControl.EN.lng")
                          .string());
  const auto extracted_texts = extracted.Strings();
  const auto english_texts = english.Strings();
  // A missing or empty English file would let the first loop pass with no checks at all.
  ASSERT_FALSE(english_texts.empty());
  // Every shipped key must be one the program can produce.
  for (const auto& [key, text] : english_texts) {
    EXPECT_TRUE(extracted_texts.count(key)) << "not a text of the program: " << text;
  }
  // Every text the program has must have an English entry.
  for (const auto& [key, text] : extracted_texts) {
    EXPECT_TRUE(english_texts.count(key)) << "no English text for: " << text;
  }
}

// --help prints exactly ControlUsage() on stdout and ends with 0.
TEST(ProgramModesTest, HelpPrintsTheUsageAndAWrongArgumentFails) {
  const TRun help = RunProgram({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Output, ControlUsage());
  // --tab without --screenshot is refused with exit code 2 and an explanation on stderr.
  const TRun wrong = RunProgram({"--tab", "2"});
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_NE(wrong.Errors.find("--tab goes with --screenshot"), std::string::npos) << wrong.Errors;
}

// Calls the parser directly, without starting a process.
TEST(ProgramModesTest, TheCommandLineIsReadStrictly) {
  // Mode, File and Tab are compared only when Valid is true; for invalid cases they are
  // placeholders.
  struct TCase {
    std::vector<std::string> Arguments;
    TControlMode Mode;  // when valid
    std::string File;
    int Tab;
    bool Valid;
  };
  // No arguments means cmRun with tab 1; --tab may come before --screenshot; tabs 0 and 8 and
  // non-numeric tabs are refused, as are two modes at once, --tab with --extract-strings, and Qt's
  // own -platform option.
  const TCase cases[] = {
      {{}, cmRun, "", 1, true},
      {{"--help"}, cmHelp, "", 1, true},
      {{"--version"}, cmVersion, "", 1, true},
      {{"--screenshot", "a.png"}, cmScreenshot, "a.png", 1, true},
      {{"--tab", "7", "--screenshot", "a.png"}, cmScreenshot, "a.png", 7, true},
      {{"--extract-strings", "t.lng"}, cmExtractStrings, "t.lng", 1, true},
      {{"--screenshot"}, cmRun, "", 1, false},
      {{"--screenshot", "a.png", "--tab", "0"}, cmRun, "", 1, false},
      {{"--screenshot", "a.png", "--tab", "8"}, cmRun, "", 1, false},
      {{"--screenshot", "a.png", "--tab", "zwei"}, cmRun, "", 1, false},
      {{"--screenshot", "a.png", "--extract-strings", "t.lng"}, cmRun, "", 1, false},
      {{"--extract-strings", "t.lng", "--tab", "2"}, cmRun, "", 1, false},
      {{"-platform", "xcb"}, cmRun, "", 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    if (!c.Valid) {
      // Every invalid command line must throw EControlCommandLineError rather than fall back to a
      // mode.
      EXPECT_THROW(ParseControlCommandLine(c.Arguments), EControlCommandLineError);
      continue;
    }
    const TControlCommandLine command_line = ParseControlCommandLine(c.Arguments);
    EXPECT_EQ(command_line.Mode, c.Mode);
    EXPECT_EQ(command_line.OutputFile, c.File);
    EXPECT_EQ(command_line.Tab, c.Tab);
  }
}

}  // namespace
