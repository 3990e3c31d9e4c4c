// ferulan-config keeps the file XML: what `set` refuses (control
// characters, bytes that are not UTF-8, values that are too long, passwords
// the file cannot keep, languages the settings window does not offer), each
// with nothing written; what it takes at the limits; values of an older file
// that it does not write again; how `show` prints a value that would not
// stay on one line; and how much of standard input the password line reads.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ConfigToolTestSupport.h"
#include "configtool/ConfigKeys.h"
#include "options/FRLControlLanguages.h"
#include "options/FRLInfoServerOptions.h"

namespace {

namespace fs = std::filesystem;

using ConfigToolValuesTest = ConfigToolTest;

// Counts the entries directly inside `folder`, without going into subfolders; after a refused
// `set` the configuration folder must still hold exactly one entry, so no temporary file was left
// behind.
size_t EntriesIn(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// True when `text` holds a control character other than the line ends of
// the messages, such as one taken over from a refused value.
bool HoldsControlCharacters(const std::string& text) {
  for (const char c : text) {
    // The cast keeps bytes of 0x80 and above from turning negative, so the multi-byte UTF-8 of ü
    // or € never counts as below 0x20; only C0 controls other than newline, and DEL, make this
    // true.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
  }
  return false;
}

// The exact text expected after "Password: " whenever a password holds a character outside what
// the password form can keep; the older-file test reuses it from "holds" onward.
const std::string kPasswordFormFault =
    "the password holds a character that the file cannot keep in its password form: one of "
    "U+2000 to U+27FF (such as € or ’) or of U+FFE0 to U+FFFF";

// One `set` argument that must be refused, and the message that must name it.
struct TRefusedValue {
  std::string Assignment;
  std::string Message;  // after "ferulan-config: "
};

TEST_F(ConfigToolValuesTest, AValueThatWouldNotStayXmlIsRefusedNamingTheKeyAndNothingIsWritten) {
  // One byte over kMaxConfigValueBytes, the shortest value that must be refused for length; the
  // messages give that limit as 4096 bytes.
  const std::string too_long(kMaxConfigValueBytes + 1, 'a');
  // The first case is split into two literals because a hex escape takes every hex digit that
  // follows, so "\x01b" would be one character. The NUL case passes its length of 13 so the string
  // keeps the byte after the NUL.
  const TRefusedValue cases[] = {
      {"PlanDatei=a\x01"
       "b",
       "PlanDatei: the value holds the control character U+0001"},
      {"ServerAddress=planserver\n", "ServerAddress: the value holds the control character U+000A"},
      {"Username=a\rb", "Username: the value holds the control character U+000D"},
      {"Username=a\tb", "Username: the value holds the control character U+0009"},
      {"SitesPath=/srv/\x7F", "SitesPath: the value holds the control character U+007F"},
      {"LogFilePath=/var/log/\xC2\x85.log",
       "LogFilePath: the value holds the control character U+0085"},
      {"ServerPort=8\x1B[31m", "ServerPort: the value holds the control character U+001B"},
      {std::string("PlanDatei=a\0b", 13),
       "PlanDatei: the value holds the control character U+0000"},
      {"PlanDatei=Plan \xFF", "PlanDatei: the value is not valid UTF-8"},
      {"PlanDatei=Plan \xC3", "PlanDatei: the value is not valid UTF-8"},         // cut short
      {"PlanDatei=\xC0\xAF", "PlanDatei: the value is not valid UTF-8"},          // overlong
      {"PlanDatei=\xED\xA0\x80", "PlanDatei: the value is not valid UTF-8"},      // a surrogate
      {"PlanDatei=\xF4\x90\x80\x80", "PlanDatei: the value is not valid UTF-8"},  // above U+10FFFF
      {"Username=\xEF\xBF\xBE",
       "Username: the value holds the character U+FFFE, which XML does not allow"},
      {"PlanDatei=" + too_long, "PlanDatei: the value is longer than 4096 bytes"},
      {"Password=" + too_long, "Password: the value is longer than 4096 bytes"},
      {"Password=geheim\x01", "Password: the value holds the control character U+0001"},
      {"Password=5€uro", "Password: " + kPasswordFormFault},
      {"Password=it’s", "Password: " + kPasswordFormFault},
      {"Password=\xEF\xBF\xA5", "Password: " + kPasswordFormFault},  // U+FFE5
      {"Language=FR",
       "Language: 'FR' is not a language of the configuration program (DE, EN or IT)"},
      {"Language=", "Language: '' is not a language of the configuration program (DE, EN or IT)"},
      {"Language=Deutsch",
       "Language: 'Deutsch' is not a language of the configuration program (DE, EN or IT)"},
  };
  // The file's text before any run; after each refused run it must be unchanged byte for byte, so
  // not even part of the command was written.
  const std::string before = ReadFileText(ConfigFile());
  for (const TRefusedValue& c : cases) {
    SCOPED_TRACE(c.Message);
    // The bad assignment sits between two valid ones, so a pass shows that one bad value keeps the
    // valid values before and after it from being saved.
    const TRun run = RunTool({"set", "ServerAddress=neu.example", c.Assignment, "Username=neu"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    // The message must name the key and stand as a whole line after the tool's prefix.
    EXPECT_TRUE(Contains(run.Err, "ferulan-config: " + c.Message + "\n")) << run.Err;
    // Whatever else is reported, the last line says that nothing was saved.
    EXPECT_TRUE(run.Err.ends_with("ferulan-config: nothing was saved\n")) << run.Err;
    // The refused value must not be echoed back raw, such as the escape sequence in the ServerPort
    // case.
    EXPECT_FALSE(HoldsControlCharacters(run.Err)) << run.Err;
    EXPECT_EQ(ReadFileText(ConfigFile()), before);
    EXPECT_EQ(EntriesIn(FFolders.ConfigurationFolder()), 1u);  // no temporary file left
  }
  // The password is not repeated, not even in part.
  const TRun run = RunTool({"set", "Password=geheim€"});
  EXPECT_EQ(run.Code, 1);
  // Neither the whole password nor the part before the € may appear in the error output.
  EXPECT_FALSE(Contains(run.Err, "geheim")) << run.Err;
}

TEST_F(ConfigToolValuesTest, APasswordFromStandardInputIsRefusedLikeAnyOtherValue) {
  // The second case has no line end and twice the limit; the bounded read of the password line
  // still yields more than a value may hold, so it is refused for length like the first.
  const std::string too_long(kMaxConfigValueBytes + 1, 'x');
  const struct {
    std::string Input;
    std::string Message;
  } cases[] = {
      {too_long + "\n", "Password: the value is longer than 4096 bytes"},
      {too_long + too_long, "Password: the value is longer than 4096 bytes"},
      {"mit\tTab\n", "Password: the value holds the control character U+0009"},
      {"Pass\xFFwort\n", "Password: the value is not valid UTF-8"},
      {"10€\n", "Password: " + kPasswordFormFault},
  };
  const std::string before = ReadFileText(ConfigFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // --password-stdin takes the password from standard input, and the cases show it passes the
    // same checks as Password= on the command line.
    const TRun run = RunTool({"set", "--password-stdin", "Username=neu"}, c.Input);
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(Contains(run.Err, "ferulan-config: " + c.Message + "\n")) << run.Err;
    EXPECT_EQ(ReadFileText(ConfigFile()), before);
  }
}

TEST_F(ConfigToolValuesTest, ThePasswordLineReadsNoMoreThanAValueMayHoldAndALineEnd) {
  // Room for a value of the greatest length and a CR LF line end; anything read past that could
  // never be a value that is taken.
  const size_t most = kMaxConfigValueBytes + 2;
  // A mebibyte with no line end: an unbounded read would take all of it.
  std::istringstream endless(std::string(1 << 20, 'x'));
  const std::optional<std::string> line = ReadPasswordLine(endless);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->size(), most);
  // The stream position shows that exactly `most` bytes were consumed and nothing beyond them.
  EXPECT_EQ(static_cast<size_t>(endless.tellg()), most);

  // A password of the greatest length with CR LF is read whole.
  std::istringstream longest(std::string(kMaxConfigValueBytes, 'y') + "\r\nrest");
  // Both the CR and the LF are dropped, so the result is the bare value of the greatest length.
  EXPECT_EQ(ReadPasswordLine(longest), std::string(kMaxConfigValueBytes, 'y'));
}

TEST_F(ConfigToolValuesTest, ValuesAtTheLimitsAreTakenAndTheFileStaysXml) {
  std::string umlauts;
  // Half the limit of two-byte characters fills exactly kMaxConfigValueBytes bytes, so the length
  // is counted in bytes: with a limit of 4096 that is 2048 "ü".
  for (size_t i = 0; i < kMaxConfigValueBytes / 2; ++i) umlauts += "ü";  // two bytes each
  const std::string longest_password(kMaxConfigValueBytes, 'p');
  const TRun run =
      RunTool({"set", "PlanDatei=" + umlauts, "Username=Ünïcödé 😀 <&\"'>", "SitesPath=C:\\Seiten",
               "Password=" + longest_password, "LogFilePath=/var/log/ferulan/anfragen ß.log"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const TFRLInfoServerOptions options = LoadedOptions();
  EXPECT_EQ(options.PlanDatei(), umlauts);
  EXPECT_EQ(options.Username(), "Ünïcödé 😀 <&\"'>");
  EXPECT_EQ(options.SitesPath(), "C:\\Seiten");
  EXPECT_EQ(options.Password(), longest_password);

  // A character that the password form turns into a surrogate is kept when
  // its partner makes a pair of it; an emoji's surrogates turn into
  // ordinary characters.
  for (const std::string password : {"✀€", "Kennwort 😀", "üß"}) {
    SCOPED_TRACE(password);
    // Each password is set on its own, and the one read back must equal it byte for byte.
    ASSERT_EQ(RunTool({"set", "Password=" + password}).Code, 0);
    EXPECT_EQ(LoadedOptions().Password(), password);
  }
  // After every value at the limits, `check` must find no error in the file that was written.
  const TRun checked = RunTool({"check"});
  EXPECT_EQ(checked.Code, 0);
  EXPECT_FALSE(Contains(checked.Out, ": error: ")) << checked.Out;
}

TEST_F(ConfigToolValuesTest, LanguageTakesEveryLanguageOfTheSettingsWindowInItsLetterCase) {
  for (const TControlLanguage& language : kControlLanguages) {
    std::string lower = language.Code;
    // Lower-cases each code of kControlLanguages; the value read back must be the code as that
    // list spells it, so `set` takes either case and stores the list's spelling.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SCOPED_TRACE(lower);
    const TRun run = RunTool({"set", "Language=" + lower});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(LoadedOptions().Language(), language.Code);
  }
  // The help text lists the same three languages that the refusal messages name.
  const TRun help = RunTool({"--help"});
  EXPECT_TRUE(Contains(help.Out, "language of the configuration program: DE, EN or IT\n"))
      << help.Out;
}

TEST_F(ConfigToolValuesTest, AValueOfAnOlderFileThatIsNotXmlIsNotWrittenAgain) {
  const struct {
    std::string Name;
    std::string FileText;  // as the file holds it
    std::string Message;   // after "ferulan-config: "
    // Remedy is the command that replaces the bad value; Input is its standard input, needed only
    // for the password.
    std::vector<std::string> Remedy;
    std::string Input;
  } cases[] = {
      {"PlanDatei",
       "Plan&#1;",
       "PlanDatei: the value in the file holds the control character U+0001; give "
       "PlanDatei=VALUE to replace it",
       {"set", "PlanDatei=Plan"},
       ""},
      {"Username",
       "Name\xFF",
       "Username: the value in the file is not valid UTF-8; give Username=VALUE to replace it",
       {"set", "Username=Name"},
       ""},
      {"Password",
       FRLTransformPassword("5€"),
       "Password: the value in the file " +
           kPasswordFormFault.substr(std::string("the password ").size()) +
           "; give a new one with --password-stdin",
       {"set", "--password-stdin"},
       "neues Kennwort\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string old_file = SoundFileWith(c.Name, c.FileText);
    // The old file is written as it is, so the bad value exists only in the file and not in any
    // command.
    WriteFileText(ConfigFile(), old_file);
    // An unrelated change is still refused, because saving would write the bad value again; the
    // file keeps every byte.
    const TRun refused = RunTool({"set", "ServerPort=9000"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_TRUE(Contains(refused.Err, "ferulan-config: " + c.Message + "\n")) << refused.Err;
    EXPECT_EQ(ReadFileText(ConfigFile()), old_file);

    // Replacing only the bad key lets the save go through, and `check` then finds the whole file
    // sound.
    const TRun replaced = RunTool(c.Remedy, c.Input);
    EXPECT_EQ(replaced.Code, 0) << replaced.Err;
    EXPECT_EQ(RunTool({"check"}).Out, ConfigFile() + ": no problems found\n");
  }
}

TEST_F(ConfigToolValuesTest, ShowKeepsEveryKeyOnOneLine) {
  const struct {
    std::string FileText;  // PlanDatei as the file holds it
    std::string Shown;
    bool Escaped;
  } cases[] = {
      {"zwei&#10;Zeilen", "zwei\\nZeilen", true},
      {"CR LF&#13;&#10;", "CR LF\\r\\n", true},
      {"Tab&#9;Stopp", "Tab\\tStopp", true},
      {"Eins&#1;", "Eins\\x01", true},
      {"C1 \xC2\x85", "C1 \\xC2\\x85", true},
      {"kaputt \xFF\xFE", "kaputt \\xFF\\xFE", true},
      {"Hälfte \xED\xB0\x80", "Hälfte \\xED\\xB0\\x80", true},  // a surrogate alone
      {"C:\\Pläne\\neu", "C:\\Pläne\\neu", false},
      {"Plan &amp; &lt;Ü&gt;", "Plan & <Ü>", false},
  };
  // The comment line that must follow PlanDatei directly when its value was escaped, and must not
  // follow it otherwise.
  const std::string note =
      "# PlanDatei holds control characters or bytes that are not UTF-8: shown as \\n, \\r, "
      "\\t or \\xHH\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Shown);
    WriteFileText(ConfigFile(), SoundFileWith("PlanDatei", c.FileText));
    const TRun run = RunTool({"show"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_TRUE(Contains(run.Out, "\nPlanDatei=" + c.Shown + "\n")) << run.Out;
    // Escaped decides whether the note must come right after the PlanDatei line.
    EXPECT_EQ(Contains(run.Out, "\nPlanDatei=" + c.Shown + "\n" + note), c.Escaped) << run.Out;
    // One line for each key, and the note.
    size_t lines = 0;
    std::istringstream out(run.Out);
    // Lines that start with # are not counted, so `lines` counts only key lines; it must equal the
    // number of settings, which shows that no value spilled onto a second line.
    for (std::string line; std::getline(out, line);) lines += line.starts_with("#") ? 0 : 1;
    EXPECT_EQ(lines, FRLSettings().size()) << run.Out;
    EXPECT_FALSE(HoldsControlCharacters(run.Out)) << run.Out;
  }
}

}  // namespace
