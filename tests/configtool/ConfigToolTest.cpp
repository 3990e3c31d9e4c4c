// ferulan-config: what show prints, what set converts, refuses and saves
// (once, or not at all), how the password stays hidden, what check reports,
// the command line with its exit codes, the file's folder, mode, owner
// and backup through the tool, and the update check and download against a
// local update server. Driven in-process through RunConfigTool, and
// the built program end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConfigToolTestSupport.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"
#include "support/Environment.h"
#include "support/TempFolder.h"
#include "update/HalvernSHA256.h"
#include "update/UpdateTestSupport.h"

namespace {

namespace fs = std::filesystem;

// --- show ----------------------------------------------------------------------------------

TEST_F(ConfigToolTest, ShowPrintsEveryKeyInTheOrderOfTheFileWithThePasswordHidden) {
  // The fixture's sound file is shown as it stands: the main entries come first, then the logging
  // entries, in the order SoundMainEntries and SoundLogEntries write them. The password is stored
  // transformed in the file but appears only as ***.
  const TRun run = RunTool({"show"});
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Err, "");
  // The expected text is built from the fixture's folders. SitesPath is the sites folder, and
  // LogFilePath is the logs folder followed by "/requests.log", exactly as SoundLogEntries wrote
  // them.
  EXPECT_EQ(run.Out,
            "ServerAddress=planserver.example\n"
            "ServerPort=8100\n"
            "FileID=" +
                kFileID +
                "\n"
                "PlanDatei=Plan 2024.gpn\n"
                "PollTime=60000\n"
                "Username=gateway\n"
                "Password=***\n"
                "SitesPath=" +
                SitesFolder() +
                "\n"
                "Language=DE\n"
                "CompressionEnabled=1\n"
                "MinFileSizeForComp=4096\n"
                "LogActive=1\n"
                "LogFilePath=" +
                LogFolder() +
                "/requests.log\n"
                "LogIP=1\n"
                "LogDate=0\n"
                "LogURL=1\n"
                "LogBrowser=0\n");
}

TEST_F(ConfigToolTest, ShowWithoutAFileGivesTheValuesOfANewFileAndCreatesNothing) {
  // With no file there, show must print the values a new file would get, and it must still exit 0.
  fs::remove(ConfigFile());
  const TRun run = RunTool({"show"});
  EXPECT_EQ(run.Code, 0);
  // The output opens with a "# " line that names the missing file, so a reader can tell these are
  // defaults and not a file's content.
  EXPECT_TRUE(run.Out.starts_with("# " + ConfigFile() + " does not exist")) << run.Out;
  // Each expected line is wrapped in newlines so that it matches a whole line only. For example,
  // "\nServerPort=8100\n" would not match a line "ServerPort=81000".
  for (const std::string line :
       {"\nServerAddress=127.0.0.1\n", "\nServerPort=8100\n", "\nPollTime=60000\n", "\nPassword=\n",
        "\nMinFileSizeForComp=8192\n", "\nLogActive=0\n",
        "\nFileID={00000000-0000-0000-0000-000000000000}\n"}) {
    EXPECT_TRUE(Contains(run.Out, line)) << line;
  }
  // An empty SitesPath says which folder the gateway takes instead.
  EXPECT_TRUE(Contains(run.Out,
                       "\nSitesPath=\n# SitesPath is empty: the gateway uses the "
                       "default web-site folder " +
                           FRLDefaultSitesPath() + "\n"))
      << run.Out;
  // Show only reads, so it must not create the file that it found missing.
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

TEST_F(ConfigToolTest, ShowOfAFileThatDoesNotLoadFailsNamingThePlace) {
  WriteFileText(ConfigFile(), kBrokenFile);
  const TRun run = RunTool({"show"});
  // A file that does not load gives exit 1 and an error on standard error, with nothing printed to
  // standard output.
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(Contains(run.Err, ConfigFile() + ":4:5: not well-formed XML")) << run.Err;
}

// --- set -------------------------------------------------------------------------------------

TEST_F(ConfigToolTest, SetAppliesEveryValueOfOneCallAndShowPrintsThem) {
  // One call carries all seventeen keys. Keys match in any letter case ("serverport", "LANGUAGE").
  // A value is split at the first '=' only, so "PlanDatei=Plan = neu" yields "Plan = neu".
  // Booleans accept no/false/TRUE/yes, and "Username=" stores an empty name.
  const TRun run = RunTool({"set", "ServerAddress=10.1.2.3", "serverport=9100",
                            "FileID={aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", "PlanDatei=Plan = neu",
                            "PollTime=30000", "Username=", "SitesPath=/srv/seiten", "LANGUAGE=EN",
                            "CompressionEnabled=no", "MinFileSizeForComp=-1", "LogActive=0",
                            "LogFilePath=/var/log/f.log", "LogIP=false", "LogDate=TRUE", "LogURL=0",
                            "LogBrowser=yes"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  // A successful set prints one "saved" line for the whole call, whatever the number of
  // assignments.
  EXPECT_EQ(run.Out, "saved " + ConfigFile() + "\n");
  EXPECT_EQ(run.Err, "");

  const TFRLInfoServerOptions options = LoadedOptions();
  EXPECT_EQ(options.ServerAddress(), "10.1.2.3");
  EXPECT_EQ(options.ServerPort(), 9100u);
  // The GUID was given in lower case and comes back in upper case from ToString, so it is stored
  // in parsed form.
  EXPECT_EQ(options.FileID().ToString(), "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  EXPECT_EQ(options.PlanDatei(), "Plan = neu");
  EXPECT_EQ(options.PollTime(), 30000u);
  EXPECT_EQ(options.Username(), "");
  EXPECT_EQ(options.Password(), kPassword);  // not given: kept
  EXPECT_EQ(options.SitesPath(), "/srv/seiten");
  EXPECT_EQ(options.Language(), "EN");
  EXPECT_FALSE(options.CompressionEnabled());
  EXPECT_EQ(options.MinFileSizeForComp(), -1);
  EXPECT_FALSE(options.LogOptions().IsActive());
  EXPECT_EQ(options.LogOptions().FilePath(), "/var/log/f.log");
  // Only date and browser remain in the field set, from LogDate=TRUE and LogBrowser=yes.
  // LogIP=false and LogURL=0 switched the other two off.
  EXPECT_EQ(options.LogOptions().LogFields(), (TFRLInfoServerLogFields{lfDate, lfBrowser}));

  // Show prints the stored forms and not the text that was given: Booleans as 1 or 0, and the GUID
  // in upper case.
  const TRun shown = RunTool({"show"});
  for (const std::string line :
       {"ServerPort=9100\n", "FileID={AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n", "LogIP=0\n",
        "LogDate=1\n", "LogBrowser=1\n", "CompressionEnabled=0\n", "Password=***\n"}) {
    EXPECT_TRUE(Contains(shown.Out, line)) << line;
  }
}

// One wrong assignment, paired with the message that set must print for it.
struct TWrongValue {
  const char* Assignment;
  const char* Message;  // after "ferulan-config: "
};

TEST_F(ConfigToolTest, AWrongValueIsReportedAndNothingIsWritten) {
  // Each case is refused for a different reason. 70000 is above 65535 and -1 is below 0, so both
  // get the port-range message, while text that is no number gets the integer message. An unbraced
  // GUID is refused although the fixture's braced one loads. PollTime must be above 0. An unknown
  // key lists all keys in file order.
  const TWrongValue cases[] = {
      {"ServerPort=acht", "ServerPort: 'acht' is not a valid integer value"},
      {"ServerPort=", "ServerPort: '' is not a valid integer value"},
      {"ServerPort=70000", "ServerPort: '70000' is not a port number (0 to 65535)"},
      {"ServerPort=-1", "ServerPort: '-1' is not a port number (0 to 65535)"},
      {"FileID=00112233-4455-6677-8899-AABBCCDDEEFF",
       "FileID: '00112233-4455-6677-8899-AABBCCDDEEFF' is not a valid GUID value"},
      {"FileID=", "FileID: '' is not a valid GUID value"},
      {"PollTime=0", "PollTime: '0' is not a positive number of milliseconds"},
      {"MinFileSizeForComp=1.5", "MinFileSizeForComp: '1.5' is not a valid integer value"},
      {"LogActive=2",
       "LogActive: '2' is not a valid Boolean value (1 or 0, true or false, yes or no)"},
      {"LogBrowser=ja",
       "LogBrowser: 'ja' is not a valid Boolean value (1 or 0, true or false, yes or no)"},
      {"Port=8100",
       "unknown key 'Port'; the keys are ServerAddress, ServerPort, FileID, PlanDatei, PollTime, "
       "Username, Password, SitesPath, Language, CompressionEnabled, MinFileSizeForComp, "
       "LogActive, LogFilePath, LogIP, LogDate, LogURL, LogBrowser"},
  };
  // The file's bytes are kept so that each case can prove the file was not rewritten at all.
  const std::string before = ReadFileText(ConfigFile());
  for (const TWrongValue& c : cases) {
    SCOPED_TRACE(c.Assignment);
    // Good values on either side of the wrong one are not saved either.
    const TRun run = RunTool({"set", "ServerAddress=neu.example", c.Assignment, "Username=neu"});
    // A wrong value gives exit 1. A wrong command line gives 2 instead, as the command-line test
    // shows.
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(Contains(run.Err, std::string("ferulan-config: ") + c.Message + "\n")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "nothing was saved")) << run.Err;
    // Because each refused call leaves the file byte for byte as it was, every case starts from
    // the same sound file.
    EXPECT_EQ(ReadFileText(ConfigFile()), before);
  }
  // Nor is a missing file created.
  fs::remove(ConfigFile());
  // Set on a missing file with a wrong value fails the same way, and the check below proves no
  // file was created.
  EXPECT_EQ(RunTool({"set", "ServerAddress=neu.example", "ServerPort=acht"}).Code, 1);
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

TEST_F(ConfigToolTest, EveryWrongValueOfACallIsReportedNotOnlyTheFirst) {
  // The valid Password assignment sits between wrong ones, so this also proves that a failing call
  // neither echoes nor saves it.
  const TRun run = RunTool({"set", "ServerPort=x", "Password=neu123", "FileID=y", "LogIP=z"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Err, "ServerPort: 'x'"));
  EXPECT_TRUE(Contains(run.Err, "FileID: 'y'"));
  EXPECT_TRUE(Contains(run.Err, "LogIP: 'z'"));
  // Both streams are searched together, since the password may appear on neither.
  EXPECT_FALSE(Contains(run.Err + run.Out, "neu123"));
  EXPECT_EQ(LoadedOptions().Password(), kPassword);
}

// The password mixes ASCII, German letters and a four-byte emoji, so its transformation must keep
// all of UTF-8 intact.
TEST_F(ConfigToolTest, ThePasswordIsStoredTransformedAndNeverPrinted) {
  const std::string password = "Kennwort üß😀";
  const TRun run = RunTool({"set", "Password=" + password});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_FALSE(Contains(run.Out + run.Err, password));
  const std::string file = ReadFileText(ConfigFile());
  // The file must hold exactly FRLTransformPassword's output as the Value attribute. Loading then
  // gives back the original text, so the loader reverses the transformation.
  EXPECT_TRUE(Contains(file, "Name=\"Password\" Value=\"" + FRLTransformPassword(password) + "\""));
  EXPECT_FALSE(Contains(file, "Kennwort"));
  EXPECT_EQ(LoadedOptions().Password(), password);

  const TRun shown = RunTool({"show"});
  EXPECT_TRUE(Contains(shown.Out, "\nPassword=***\n"));
  EXPECT_FALSE(Contains(shown.Out, "Kennwort"));

  // An empty password shows as empty.
  ASSERT_EQ(RunTool({"set", "Password="}).Code, 0);
  // An empty password shows as empty and not as ***, so *** always stands for a non-empty value.
  EXPECT_TRUE(Contains(RunTool({"show"}).Out, "\nPassword=\n"));
}

// Only the first line counts. Its LF is dropped, and in the CRLF case the CR is dropped too, while
// the space before it stays. Text without a line end is taken whole. A lone "\n" gives an empty
// password, and the call still succeeds.
TEST_F(ConfigToolTest, PasswordStdinTakesTheFirstLineWithoutItsLineEnd) {
  const struct {
    const char* Input;
    const char* Password;
  } cases[] = {
      {"aus der Pipe\n", "aus der Pipe"},
      {"mit CR LF \r\nzweite Zeile\n", "mit CR LF "},
      {"ohne Zeilenende", "ohne Zeilenende"},
      {"\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    const TRun run = RunTool({"set", "--password-stdin", "Username=pipe"}, c.Input);
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The check is skipped for the empty password, because Contains with an empty part is always
    // true.
    EXPECT_FALSE(std::string(c.Password).size() > 0 && Contains(run.Out + run.Err, c.Password));
    // LoadedOptions builds a fresh options object on every call, so it reflects what this run
    // saved.
    EXPECT_EQ(LoadedOptions().Password(), c.Password);
    EXPECT_EQ(LoadedOptions().Username(), "pipe");
  }
  // Nothing on standard input: nothing is saved.
  const std::string before = ReadFileText(ConfigFile());
  // Empty input has no line at all, unlike "\n", so the tool fails with exit 1 and keeps the file.
  const TRun run = RunTool({"set", "--password-stdin", "Username=leer"}, "");
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Err, "no password on standard input"));
  EXPECT_EQ(ReadFileText(ConfigFile()), before);
}

// --- check -------------------------------------------------------------------------------------

TEST_F(ConfigToolTest, CheckOfASoundFileFindsNothing) {
  // A sound file gives exit 0 and a single summary line on standard output.
  const TRun run = RunTool({"check"});
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(run.Out, ConfigFile() + ": no problems found\n");
  EXPECT_EQ(run.Err, "");
}

TEST_F(ConfigToolTest, CheckOfAMalformedFileFailsNamingFileLineAndReason) {
  WriteFileText(ConfigFile(), kBrokenFile);
  const TRun run = RunTool({"check"});
  EXPECT_EQ(run.Code, 1);
  // Check reports on standard output in "file:line:column: error: reason" form and ends with a
  // count line. Show and set report the same load failure on standard error instead.
  EXPECT_TRUE(Contains(run.Out, ConfigFile() + ":4:5: error: not well-formed XML: ")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, ConfigFile() + ": 1 error, 0 warnings\n")) << run.Out;
  // Check never rewrites the file, even when the file is broken.
  EXPECT_EQ(ReadFileText(ConfigFile()), kBrokenFile);
}

TEST_F(ConfigToolTest, CheckNamesEveryValueThatIsNoNumber) {
  // main[1] and logging[2] are indexes into the order of SoundMainEntries and SoundLogEntries, so
  // those lists must keep their order for the comments here to hold.
  TEntries main = SoundMainEntries();
  main[1].second = "acht";  // ServerPort
  TEntries logging = SoundLogEntries();
  logging[2].second = "ja";  // LogIP
  WriteFileText(ConfigFile(), ConfigText(main, logging));
  const TRun run = RunTool({"check"});
  EXPECT_EQ(run.Code, 1);
  // Both errors are reported in file order, then counted with the plural "2 errors". LogIP's text
  // is judged as an integer here, whereas set judges it against the Boolean words.
  EXPECT_EQ(run.Out, ConfigFile() + ": error: ServerPort: 'acht' is not a valid integer value\n" +
                         ConfigFile() + ": error: LogIP: 'ja' is not a valid integer value\n" +
                         ConfigFile() + ": 2 errors, 0 warnings\n");
}

TEST_F(ConfigToolTest, CheckOfAMissingFileSaysDefaultsApplyAndSucceeds) {
  fs::remove(ConfigFile());
  const TRun run = RunTool({"check"});
  // A missing file is only a note and not an error, so check still exits 0, and it creates
  // nothing.
  EXPECT_EQ(run.Code, 0);
  EXPECT_TRUE(Contains(run.Out, ConfigFile() + ": note: the file does not exist: defaults apply"))
      << run.Out;
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

// Each case changes one entry of the sound file, so the summary must count exactly one warning.
// For a port of 70000, the low 16 bits give 70000 − 65536 = 4464, which is the port the warning
// names.
TEST_F(ConfigToolTest, CheckWarnsOfWhatTheGatewayCannotUseAndStillSucceeds) {
  const struct {
    std::string Name;
    std::string Value;
    std::string Warning;
  } cases[] = {
      {"ServerAddress", "", "warning: ServerAddress is empty"},
      {"ServerPort", "70000",
       "warning: ServerPort 70000 is no port number: the gateway "
       "connects to its low 16 bits, port 4464"},
      {"ServerPort", "0", "warning: ServerPort is 0"},
      {"FileID", "Plan-7",
       "warning: FileID: 'Plan-7' is not a GUID; the gateway uses "
       "{00000000-0000-0000-0000-000000000000} instead"},
      {"SitesPath", FFolders.File("nicht-da"),
       "warning: the web-site folder \"" + FFolders.File("nicht-da") + "\" does not exist"},
      {"SitesPath", "", "(the default: SitesPath is empty)"},
      {"LogFilePath", FFolders.File("nicht-da/requests.log"),
       "warning: the request log's folder \"" + FFolders.File("nicht-da") + "\" does not exist"},
      {"LogFilePath", "", "warning: LogActive is on but LogFilePath is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name + "=" + c.Value);
    // The empty-SitesPath case warns only when the default folder is absent. FRLDefaultSitesPath
    // depends on the process's environment, so the case is skipped whenever that folder exists.
    if (c.Name == "SitesPath" && c.Value.empty() && fs::is_directory(FRLDefaultSitesPath())) {
      continue;  // the default folder exists in this process's application-data folder
    }
    WriteFileText(ConfigFile(), SoundFileWith(c.Name, c.Value));
    const TRun run = RunTool({"check"});
    EXPECT_EQ(run.Code, 0);
    EXPECT_TRUE(Contains(run.Out, c.Warning)) << run.Out;
    // With exactly one warning, the summary uses the singular "1 warning", and warnings alone keep
    // exit 0.
    EXPECT_TRUE(Contains(run.Out, ConfigFile() + ": 0 errors, 1 warning\n")) << run.Out;
  }
}

TEST_F(ConfigToolTest, CheckWarnsOfALogFolderThatTheUserCannotWrite) {
  // The superuser can write into any folder whatever its mode, so the warning could not appear
  // when running as root.
  if (geteuid() == 0) GTEST_SKIP() << "root may write every folder";
  // Mode 0500 removes the owner's write permission from the log folder that the sound file names.
  ASSERT_EQ(chmod(LogFolder().c_str(), 0500), 0);
  const TRun run = RunTool({"check"});
  // Write permission is restored right after the run and before any checks, so the folder is
  // writable again whatever they find.
  chmod(LogFolder().c_str(), 0700);
  EXPECT_EQ(run.Code, 0);
  EXPECT_TRUE(Contains(run.Out, "\"" + LogFolder() + "\" is not writable for this user"))
      << run.Out;
}

// --- the command line --------------------------------------------------------------------------

TEST_F(ConfigToolTest, HelpGoesToStandardOutputAndNamesEveryKey) {
  // Help is reached by --help, by -h, and by -h after a command. Every form prints to standard
  // output and exits 0.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"set", "-h"}}) {
    const TRun run = RunTool(arguments);
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(run.Out.starts_with("Usage: ferulan-config")) << run.Out;
    for (const std::string part :
         {"ServerAddress", "FileID", "PlanDatei", "PollTime", "Password", "SitesPath",
          "MinFileSizeForComp", "LogFilePath", "LogBrowser", "--file PATH", "--password-stdin",
          "--replace-broken", "--force", "Exit codes", "1 or 0", "***"}) {
      EXPECT_TRUE(Contains(run.Out, part)) << part;
    }
    // Set and show without --file act on the fixture's file, and help names that same file as the
    // default.
    EXPECT_TRUE(Contains(run.Out, ConfigFile())) << "the default file";
  }
}

TEST_F(ConfigToolTest, HelpListsEveryKeyWithItsMeaningInTheOrderOfTheFile) {
  const std::string help = RunTool({"--help"}).Out;
  // The key table runs from its heading to the first blank line.
  const size_t begin = help.find("Keys (any letter case):\n");
  ASSERT_NE(begin, std::string::npos) << help;
  // The length adds 1 past the "\n\n" position, so the last key line keeps its own newline and the
  // second newline is left out.
  const std::string keys = help.substr(begin, help.find("\n\n", begin) + 1 - begin);
  EXPECT_EQ(keys,
            "Keys (any letter case):\n"
            "  ServerAddress       host name or address of the central server\n"
            "  ServerPort          TCP port of the central server, 0 to 65535\n"
            "  FileID              the default plan file's GUID, braced: "
            "{00112233-4455-6677-8899-AABBCCDDEEFF}\n"
            "  PlanDatei           the default plan file's name (shown only)\n"
            "  PollTime            how often the gateway looks for changes of this file, in "
            "milliseconds\n"
            "  Username            user name at the central server\n"
            "  Password            password at the central server (see --password-stdin)\n"
            "  SitesPath           folder of the login and error pages; empty: the default "
            "web-site folder\n"
            "  Language            language of the configuration program: DE, EN or IT\n"
            "  CompressionEnabled  compress large JSON answers (Boolean)\n"
            "  MinFileSizeForComp  the smallest JSON answer that is compressed, in characters\n"
            "  LogActive           write the request log (Boolean)\n"
            "  LogFilePath         full path of the request log\n"
            "  LogIP               request lines name the client's address (Boolean)\n"
            "  LogDate             request lines carry date and time (Boolean)\n"
            "  LogURL              request lines carry the URL (Boolean)\n"
            "  LogBrowser          request lines name the browser (Boolean)\n");
}

// Every case is a command-line fault: exit 2, nothing on standard output, and the message followed
// by the usage on standard error. "password=x" conflicts with --password-stdin even in lower case,
// because keys match in any letter case.
TEST_F(ConfigToolTest, AWrongCommandLinePrintsTheUsageAndExitsWith2) {
  const struct {
    std::vector<std::string> Arguments;
    const char* Message;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--verbose", "show"}, "unknown option '--verbose'"},
      {{"show", "--file"}, "--file needs a path"},
      {{"--file=", "show"}, "--file needs a path"},
      {{"show", "ServerPort"}, "'show' takes no arguments"},
      {{"check", "--password-stdin"}, "--password-stdin and --replace-broken belong to 'set'"},
      {{"set"}, "'set' needs at least one KEY=VALUE"},
      {{"set", "ServerPort"}, "'ServerPort' is not KEY=VALUE"},
      {{"set", "--password-stdin", "password=x"},
       "the password comes either from --password-stdin or from Password="},
      {{"set", "--force", "ServerPort=8100"}, "--force belongs to 'download-update'"},
      {{"check-update", "--force"}, "--force belongs to 'download-update'"},
  };
  // The file's bytes are compared after each case to prove that no command-line fault reaches the
  // file.
  const std::string before = ReadFileText(ConfigFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    const TRun run = RunTool(c.Arguments);
    EXPECT_EQ(run.Code, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(run.Err.starts_with(std::string("ferulan-config: ") + c.Message + "\nUsage: "))
        << run.Err;
    EXPECT_EQ(ReadFileText(ConfigFile()), before);
  }
}

// --file is accepted before or after the command, and also as "--file=PATH". The default file must
// remain byte for byte as it was.
TEST_F(ConfigToolTest, FileWorksOnTheGivenFileOnly) {
  const std::string other = FFolders.File("andere Konfiguration.xml");
  const std::string before = ReadFileText(ConfigFile());
  EXPECT_EQ(RunTool({"--file", other, "set", "ServerAddress=anders.example"}).Code, 0);
  EXPECT_EQ(RunTool({"set", "--file=" + other, "ServerPort=8200"}).Code, 0);
  EXPECT_EQ(ReadFileText(ConfigFile()), before);

  const TRun shown = RunTool({"show", "--file", other});
  // The second set loaded the file that the first set created, so both values are present.
  EXPECT_TRUE(Contains(shown.Out, "ServerAddress=anders.example\nServerPort=8200\n")) << shown.Out;
  // A file that set creates gets mode 0600, even outside the default folder.
  EXPECT_EQ(ModeOf(other), 0600u);

  WriteFileText(other, kBrokenFile);
  const TRun checked = RunTool({"check", "--file", other});
  EXPECT_EQ(checked.Code, 1);
  EXPECT_TRUE(Contains(checked.Out, other + ":4:5: error:")) << checked.Out;
  // The default file still checks sound after the other file was broken.
  EXPECT_EQ(RunTool({"check"}).Code, 0);
}

// --- the file ----------------------------------------------------------------------------------

TEST_F(ConfigToolTest, SetCreatesAMissingFolderAndFileForTheOwnerOnly) {
  // The fixture's configuration file lies below this folder, so removing it makes set create two
  // folder levels and the file.
  const fs::path company = FFolders.Path() / "Quelmar Systems";
  fs::remove_all(company);
  const TRun run = RunTool({"set", "ServerAddress=neu.example"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  // Both created folder levels are for the owner only, with mode 0700.
  EXPECT_EQ(ModeOf(company), 0700u);
  EXPECT_EQ(ModeOf(company / "ferulan 6 InfoServer"), 0700u);
  EXPECT_EQ(ModeOf(ConfigFile()), 0600u);
  // A new file starts from the defaults, not from empty values.
  const TFRLInfoServerOptions options = LoadedOptions();
  // The values that were not given take the defaults: 8100, 60000 and 8192, the same values show
  // prints for a missing file.
  EXPECT_EQ(options.ServerAddress(), "neu.example");
  EXPECT_EQ(options.ServerPort(), 8100u);
  EXPECT_EQ(options.PollTime(), 60000u);
  EXPECT_EQ(options.MinFileSizeForComp(), 8192);
}

TEST_F(ConfigToolTest, SetKeepsTheFilesModeAndAsRootItsOwnerAndGroup) {
  // Only root may hand a file to another owner, so without root only the mode is checked. 65534
  // and 4321 differ from the test's own ids, which lets the check tell them apart.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(ConfigFile().c_str(), 65534, 4321), 0);
  }
  // Mode 0640 differs from the 0600 that new files get, so it would show if set wrote the file
  // with its own mode.
  ASSERT_EQ(chmod(ConfigFile().c_str(), 0640), 0);
  EXPECT_EQ(RunTool({"set", "ServerPort=8300"}).Code, 0);
  struct stat status {};
  ASSERT_EQ(stat(ConfigFile().c_str(), &status), 0);
  // The mask 07777 keeps the setuid, setgid and sticky bits too, so these must be unchanged as
  // well.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 4321u);
  }
  EXPECT_EQ(LoadedOptions().ServerPort(), 8300u);
}

TEST_F(ConfigToolTest, SetOnAFileThatDoesNotLoadChangesNothingUnlessAskedToReplaceIt) {
  const std::string backup = ConfigFile() + ".bak";
  WriteFileText(ConfigFile(), kBrokenFile);
  // Without --replace-broken, set refuses a file that does not load. The message names the place
  // and points to the option.
  const TRun refused = RunTool({"set", "ServerAddress=neu.example"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_TRUE(Contains(refused.Err, ConfigFile() + ":4:5: not well-formed XML")) << refused.Err;
  EXPECT_TRUE(Contains(refused.Err, "--replace-broken")) << refused.Err;
  EXPECT_EQ(ReadFileText(ConfigFile()), kBrokenFile);
  // A refused call makes no backup either.
  EXPECT_FALSE(fs::exists(backup));

  // A wrong value with it: still nothing, not even the backup.
  EXPECT_EQ(RunTool({"set", "--replace-broken", "ServerPort=acht"}).Code, 1);
  EXPECT_EQ(ReadFileText(ConfigFile()), kBrokenFile);
  EXPECT_FALSE(fs::exists(backup));

  const TRun replaced = RunTool({"set", "--replace-broken", "ServerAddress=neu.example"});
  EXPECT_EQ(replaced.Code, 0) << replaced.Err;
  // The broken text is kept beside the file under a ".bak" suffix, with owner-only mode.
  EXPECT_TRUE(Contains(replaced.Out, "kept the file that did not load as " + backup + "\n"));
  EXPECT_EQ(ReadFileText(backup), kBrokenFile);
  EXPECT_EQ(ModeOf(backup), 0600u);
  const TFRLInfoServerOptions options = LoadedOptions();
  EXPECT_EQ(options.ServerAddress(), "neu.example");
  // The new file starts from the defaults: ServerPort was not given and equals the default 8100.
  EXPECT_EQ(options.ServerPort(), 8100u);
}

// --- the program -------------------------------------------------------------------------------

TEST_F(ConfigToolTest, TheProgramTakesThePasswordFromAPipeAndShowsItHidden) {
  // RunProgram runs the built program through the shell, with this text on its standard input.
  const TRun set =
      RunProgram({"set", "--password-stdin", "ServerAddress=e2e.example"}, "aus der Pipe\n");
  EXPECT_EQ(set.Code, 0) << set.Err;
  EXPECT_EQ(set.Out, "saved " + ConfigFile() + "\n");
  EXPECT_EQ(LoadedOptions().Password(), "aus der Pipe");

  // Giving --file with the default path must act on the same file that set just wrote.
  const TRun shown = RunProgram({"--file", ConfigFile(), "show"}, "");
  EXPECT_EQ(shown.Code, 0) << shown.Err;
  EXPECT_TRUE(Contains(shown.Out, "ServerAddress=e2e.example\n"));
  EXPECT_TRUE(Contains(shown.Out, "\nPassword=***\n"));
  // "Pipe" appears in none of the four streams, so the password is echoed by neither run.
  EXPECT_FALSE(Contains(set.Out + set.Err + shown.Out + shown.Err, "Pipe"));
}

TEST_F(ConfigToolTest, TheProgramExitsWith1OnABrokenFileAnd2OnAWrongCommand) {
  WriteFileText(ConfigFile(), kBrokenFile);
  // The real process must return the same exit codes as the in-process calls.
  const TRun checked = RunProgram({"check"}, "");
  EXPECT_EQ(checked.Code, 1);
  EXPECT_TRUE(Contains(checked.Out, ConfigFile() + ":4:5: error: not well-formed XML"))
      << checked.Out;

  const TRun wrong = RunProgram({"frobnicate"}, "");
  EXPECT_EQ(wrong.Code, 2);
  EXPECT_EQ(wrong.Out, "");
  EXPECT_TRUE(Contains(wrong.Err, "Usage: ferulan-config")) << wrong.Err;
}

// --- check-update and download-update ---------------------------------------------------

class ConfigToolUpdateTest : public ConfigToolTest {
 protected:
  // The base fixture has already written the sound configuration. This adds a registry file whose
  // ProductVersion is the installed version the update commands report, and a download folder.
  ConfigToolUpdateTest() {
    WriteFileText(FFolders.File("registry.xml"), RegistryXml({{"ProductVersion", "6.0.173.8"}}));
    fs::create_directory(DownloadFolder());
  }

  // The download folder lives in the update fixture's temporary folder, apart from the gateway's
  // folders.
  std::string DownloadFolder() const { return FUpdates.Temp.File("downloads"); }

  // Members are constructed before the constructor body runs, so FUpdates is ready when the
  // constructor uses it.
  TUpdateServerFixture FUpdates;
};

TEST_F(ConfigToolUpdateTest, CheckUpdateNamesBothVersionsAndExits0OnlyForANewerOne) {
  // SetupBytes(1000) gives a setup of 1000 bytes, the size the offer line reports.
  const std::string setup = SetupBytes(1000);
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup)});
  // A newer offer gives exit 0 and a line with its file name, size and the server's download URL.
  const TRun newer = RunProgram({"check-update"}, "");
  EXPECT_EQ(newer.Code, 0) << newer.Err;
  EXPECT_EQ(newer.Out,
            "installed version: 6.0.173.8\noffered version: 6.1 (ferulan6-setup.sh, "
            "1000 bytes, " +
                FUpdates.Server.Address() + "/setup/ferulan6-setup.sh)\n");

  FUpdates.ServeInfo({FUpdates.Offer("6.0.173.8", setup)});
  // When the offer is the installed version, the exit code is 3. The message is German because the
  // in-process run finds no language files beside the program path.
  const TRun same = RunTool({"check-update"});
  EXPECT_EQ(same.Code, 3);
  EXPECT_EQ(same.Out,
            "installed version: 6.0.173.8\n"
            "Es ist keine aktualisierte Version des Ferulan InfoServers verfügbar.\n");
}

TEST_F(ConfigToolUpdateTest, CheckUpdateAsksForTheInformationInTheConfiguredLanguage) {
  // EN is answered from the English path and IT from the German one. The IT run then fails with
  // exit 1, and the requested paths show both requests in order.
  FUpdates.ServeInfo({FUpdates.Offer("6.1", "x")}, true);
  WriteFileText(ConfigFile(), SoundFileWith("Language", "EN"));
  EXPECT_EQ(RunTool({"check-update"}).Code, 0);
  WriteFileText(ConfigFile(), SoundFileWith("Language", "IT"));
  const TRun italian = RunTool({"check-update"});
  EXPECT_EQ(italian.Code, 1);
  EXPECT_EQ(italian.Err, "ferulan-config: Es stehen keine Update-Informationen zur Verfügung!\n");
  EXPECT_EQ(FUpdates.Server.RequestedPaths(),
            (std::vector<std::string>{kEnglishInfoPath, kGermanInfoPath}));
}

TEST_F(ConfigToolUpdateTest, DownloadUpdatePutsTheVerifiedSetupIntoTheFolder) {
  const std::string setup = SetupBytes(70000);
  // The offered file name holds backslash parent steps, yet the setup lands as "setup.sh" in the
  // download folder itself.
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup, "..\\..\\setup.sh")});
  const TRun run = RunProgram({"download-update", DownloadFolder()}, "");
  EXPECT_EQ(run.Code, 0) << run.Err;
  const std::string path = DownloadFolder() + "/setup.sh";
  EXPECT_TRUE(run.Out.ends_with("\n" + path + "\n")) << run.Out;
  EXPECT_EQ(ReadFileText(path), setup);
  // Exactly one entry is in the folder, so nothing besides the setup is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(DownloadFolder()), fs::directory_iterator()), 1);
}

TEST_F(ConfigToolUpdateTest, DownloadUpdateRefusesADamagedSetupAndKeepsNothing) {
  const std::string setup = SetupBytes(70000);
  THalvernUpdatePackage package = FUpdates.Offer("6.1", setup);
  package.SetupSHA256 = TextSHA256(setup + "!");
  FUpdates.ServeInfo({package});
  const TRun run = RunTool({"download-update", DownloadFolder()});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Err,
            "ferulan-config: Die heruntergeladene Datei ist beschädigt oder unvollständig.\n");
  // A setup that fails the hash check leaves no file at all in the folder.
  EXPECT_TRUE(fs::is_empty(DownloadFolder()));
  // Without a folder, download-update is a command-line fault and exits with 2.
  EXPECT_EQ(RunTool({"download-update"}).Code, 2);
}

// Each obstacle gets a fresh folder, and the download is refused with exit 1 while the obstacle
// stays.
TEST_F(ConfigToolUpdateTest, DownloadUpdateKeepsWhatHasTheSetupsNameUnlessForced) {
  const std::string setup = SetupBytes(5000);
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup)});
  const std::string target = DownloadFolder() + "/ferulan6-setup.sh";
  const struct {
    const char* What;
    void (*Make)(const std::string& path);
  } in_the_way[] = {
      {"a file", [](const std::string& path) { WriteFileText(path, "meine Datei"); }},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
      {"a link to nothing", [](const std::string& path) { fs::create_symlink("/nicht-da", path); }},
  };
  for (const auto& c : in_the_way) {
    SCOPED_TRACE(c.What);
    fs::remove_all(DownloadFolder());
    fs::create_directory(DownloadFolder());
    c.Make(target);
    const TRun run = RunProgram({"download-update", DownloadFolder()}, "");
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.ends_with("ferulan-config: " + target +
                                  " already exists; nothing was downloaded; give --force to "
                                  "replace it\n"))
        << run.Err;
    // symlink_status does not follow the link, so a link that points to nothing still counts as
    // present.
    EXPECT_TRUE(fs::exists(fs::symlink_status(target)));
    EXPECT_EQ(std::distance(fs::directory_iterator(DownloadFolder()), fs::directory_iterator()), 1);
  }
  // Nothing was downloaded: the server was asked for the information only.
  for (const std::string& path : FUpdates.Server.RequestedPaths()) {
    EXPECT_EQ(path, kGermanInfoPath);
  }
  // The dangling link still points where it did, so it was left untouched.
  EXPECT_EQ(fs::read_symlink(target), "/nicht-da");

  fs::remove(target);
  WriteFileText(target, "meine Datei");
  // With --force, a file that stands in the way is replaced by the verified setup.
  const TRun forced = RunTool({"download-update", "--force", DownloadFolder()});
  EXPECT_EQ(forced.Code, 0) << forced.Err;
  EXPECT_TRUE(forced.Out.ends_with("\n" + target + "\n")) << forced.Out;
  EXPECT_EQ(ReadFileText(target), setup);
}

}  // namespace
