/*
 * Reads the command line, checks it, and runs one of six commands on a configuration file: show,
 * set, check, check-update, download-update or test-connection. RunConfigTool parses into a
 * TCommandLine and answers --help and --version before any checking. CheckCommandLine then
 * validates the line, and the command runs on the file from --file or on the gateway's file. The
 * command functions share the loading helpers NewOptions, LoadedOptions and LoadedOptionsOrReport.
 * Messages go to io.Out and io.Err, and each path ends in one of the kConfigTool exit codes.
 */
#include "configtool/ConfigTool.h"

#include <filesystem>
#include <iomanip>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "config/HalvernPreferences.h"
#include "configtool/ConfigCheck.h"
#include "configtool/ConfigKeys.h"
#include "configtool/ConfigToolTranslation.h"
#include "configtool/ConnectionTest.h"
#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernText.h"
#include "options/FRLExchangeTimeout.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"
#include "options/FRLSettings.h"
#include "platform/SystemError.h"
#include "remote/HalvernClasses.h"
#include "update/HalvernUpdateManager.h"
#include "version/FerulanVersion.h"

namespace {

// Prefixes every message on the error stream and the --version line.
constexpr const char* kProgram = "ferulan-config";

// Printed after every usage error and at the head of --help; each command's arguments here must
// match what CheckCommandLine accepts.
constexpr const char* kUsage =
    "Usage: ferulan-config [--file PATH] show\n"
    "       ferulan-config [--file PATH] set [--password-stdin] [--replace-broken] KEY=VALUE...\n"
    "       ferulan-config [--file PATH] check\n"
    "       ferulan-config [--file PATH] check-update\n"
    "       ferulan-config [--file PATH] download-update [--force] DIR\n"
    "       ferulan-config [--file PATH] test-connection\n";

// --- the command line ------------------------------------------------------------------

// A command line that does not fit; the message goes before the usage.
class EUsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed command line; options may come before or after the command, in any order.
struct TCommandLine {
  // Filled only by --file; RunConfigTool falls back to FRLInfoServerConfigurationFilePath() when
  // it stays empty.
  std::optional<std::string> FilePath;  // nothing: the gateway's file
  // The first argument that does not begin with "-"; any later such argument goes to Arguments.
  std::string Command;
  std::vector<std::string> Arguments;
  bool Help = false;
  bool Version = false;
  bool PasswordFromStdin = false;
  bool ReplaceBroken = false;
  bool Force = false;
};

// Walks the arguments once and only sorts them into flags, command and arguments; which
// combinations are allowed is left to CheckCommandLine. A repeated --file keeps the last path.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      line.Help = true;
    } else if (argument == "--version") {
      line.Version = true;
    } else if (argument == "--file" || argument.starts_with("--file=")) {
      // "--file PATH" takes the next argument whatever it looks like, so "--file --force" uses
      // "--force" as the path; "--file=PATH" takes the 7 characters of "--file=" off the front.
      const bool separate = argument == "--file";
      // A trailing "--file" with nothing after it is refused before ++i would read past the end.
      if (separate && i + 1 == arguments.size()) throw EUsageError("--file needs a path");
      line.FilePath = separate ? arguments[++i] : argument.substr(7);
      // Both forms end here, so "--file=" and "--file ''" are refused alike.
      if (line.FilePath->empty()) throw EUsageError("--file needs a path");
    } else if (argument == "--password-stdin") {
      line.PasswordFromStdin = true;
    } else if (argument == "--replace-broken") {
      line.ReplaceBroken = true;
    } else if (argument == "--force") {
      line.Force = true;
    } else if (argument.starts_with("-")) {
      throw EUsageError("unknown option '" + argument + "'");
    } else if (line.Command.empty()) {
      line.Command = argument;
    } else {
      line.Arguments.push_back(argument);
    }
  }
  return line;
}

// The key part of KEY=VALUE: everything before the first '=', or the whole text when there is
// none. For "Foo=a=b" it gives "Foo", and the value keeps "a=b".
std::string KeyOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

// `set` with only --password-stdin and no assignments is allowed, because the password is then the
// one value.
void CheckSetArguments(const TCommandLine& line) {
  if (line.Arguments.empty() && !line.PasswordFromStdin) {
    throw EUsageError("'set' needs at least one KEY=VALUE");
  }
  for (const std::string& argument : line.Arguments) {
    // Each assignment is checked for '=' here, and ApplyAssignments relies on that when it takes
    // the value from name.size() + 1.
    if (argument.find('=') == std::string::npos) {
      throw EUsageError("'" + argument + "' is not KEY=VALUE");
    }
    // Giving the password twice is refused at once, so that it is not clear which of the two would
    // be stored.
    if (line.PasswordFromStdin && SameTextAscii(KeyOf(argument), "Password")) {
      throw EUsageError("the password comes either from --password-stdin or from Password=");
    }
  }
}

// The order of the checks decides which message a bad line gets. --force is judged before the
// command is known, so "foo --force" reports --force and not the unknown command. `set` returns
// early because its flags belong to it.
void CheckCommandLine(const TCommandLine& line) {
  if (line.Command.empty()) throw EUsageError("no command given");
  if (line.Force && line.Command != "download-update") {
    throw EUsageError("--force belongs to 'download-update'");
  }
  if (line.Command == "set") {
    CheckSetArguments(line);
    return;
  }
  const bool download = line.Command == "download-update";
  if (line.Command != "show" && line.Command != "check" && line.Command != "check-update" &&
      line.Command != "test-connection" && !download) {
    throw EUsageError("unknown command '" + line.Command + "'");
  }
  // download-update takes exactly one folder; every other command here takes none.
  if (download && line.Arguments.size() != 1) {
    throw EUsageError("'download-update' needs the folder to download into");
  }
  if (!download && !line.Arguments.empty()) {
    throw EUsageError("'" + line.Command + "' takes no arguments");
  }
  // Reached only by commands other than `set`, which returned above.
  if (line.PasswordFromStdin || line.ReplaceBroken) {
    throw EUsageError("--password-stdin and --replace-broken belong to 'set'");
  }
}

// --- messages ----------------------------------------------------------------------------

// The preferences store ends the lines of its messages with CR LF.
std::string WithPlainLineEnds(std::string text) {
  // Erasing the CR leaves the LF at pos, so the search goes on from there and "a\r\nb\r\n" becomes
  // "a\nb\n".
  for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos)) {
    text.erase(pos, 1);
  }
  return text;
}

// Every message on the error stream goes through here, so line ends from the preferences store are
// made plain in one place.
void PrintError(const TConfigToolIO& io, const std::string& text) {
  io.Err << kProgram << ": " << WithPlainLineEnds(text) << "\n";
}

// True only for a file error whose code is kErrorAccessDenied; any other exception type, or a null
// cast, gives false.
bool IsPermissionDenied(const EHalvernException& error) {
  const auto* file_error = dynamic_cast<const EHalvernPreferencesFileError*>(&error);
  return file_error != nullptr && file_error->ErrorCode() == kErrorAccessDenied;
}

// A file that does not load: where and why; for a file this user may not
// read, who may.
void PrintLoadError(const TConfigToolIO& io, const std::string& file_path,
                    const EHalvernException& error) {
  // The parse case prints "path:line:column: ..." so that editors and tools can jump to the place.
  // A denied file gets the text that names who may read it, and anything else gets the exception's
  // own text.
  if (const auto* parse_error = dynamic_cast<const EHalvernXMLParseError*>(&error)) {
    io.Err << file_path << ":" << parse_error->Line() << ":" << parse_error->Column()
           << ": not well-formed XML: " << parse_error->Description() << "\n";
  } else if (IsPermissionDenied(error)) {
    io.Err << file_path << ": " << PermissionDeniedText(file_path) << "\n";
  } else {
    io.Err << file_path << ": " << WithPlainLineEnds(error.what()) << "\n";
  }
}

// The help is built at run time because it embeds the gateway's file path, the default web-site
// folder and the update server address. The keys come from FRLSettings in their order.
void PrintHelp(std::ostream& out) {
  out << kUsage << R"(
Shows, changes and checks the configuration of the ferulan InfoServer
gateway, the file that ferulanInfoServerControl edits, from a shell.

Commands:
  show    every setting as KEY=VALUE, one per line, in the order of the file;
          the password as *** (empty when there is none); control characters
          and bytes that are not UTF-8 in a value as \n, \r, \t or \xHH;
          lines beginning with # are notes
  set     changes the settings given as KEY=VALUE and saves the file once;
          when any value is wrong, each is reported and nothing is saved
  check   loads the file as the gateway does and reports errors (XML that
          is not well-formed, as a strict XML parser reads it, with line and
          column; numbers that are not numbers; a file this user may not
          read, with who may) and warnings; a missing file is no error
  check-update
          asks the update server whether a newer version is offered and
          prints the installed and the offered version (the update
          information in the file's Language: English for EN, else German)
  download-update DIR
          downloads the offered setup into the folder DIR, checks that it
          is the announced file (its size, and its SHA-256 digest when the
          update information gives one) and prints its path; a setup that
          does not come over https is only taken with a digest; a file of
          the setup's name in DIR is kept, and nothing is downloaded, unless
          --force is given
  test-connection
          tries whether the gateway reaches the central server with the
          file's ServerAddress, ServerPort, Username, Password and FileID,
          step by step, each with its time in milliseconds: resolve the
          name, connect, log in with the gateway's client version, fetch
          the plan file's index page as the gateway does, log off; the
          first step that fails ends the test, said in plain words (in the
          file's Language when there is a language file for it, as for EN,
          else in German). Each step waits as long as the gateway waits
          for the central server: FERULAN_EXCHANGE_TIMEOUT seconds (1 to
          3600) when the environment gives it, else 60 s; the connect at
          most 10 s. The password is never shown

Options:
  --file PATH         work on PATH instead of the gateway's file
                      )"
      << FRLInfoServerConfigurationFilePath() << R"(
  --password-stdin    (set) read the password from the first line of standard
                      input, so that it stays out of the shell's history and
                      the process list; on a terminal it is asked for without
                      echo
  --replace-broken    (set) when the file was read but does not load, keep it
                      as PATH.bak and start over from the default values
  --force             (download-update) replace a file of the setup's name
                      in DIR
  -h, --help          show this help
  --version           show the program's version

Keys (any letter case):
)";
  // Each name is left-aligned and padded to 20 columns. A name of 20 characters or more runs
  // straight into its meaning.
  for (const TFRLSetting& key : FRLSettings()) {
    out << "  " << std::left << std::setw(20) << key.Name << ConfigKeyMeaning(key) << "\n";
  }
  out << R"(
Booleans are 1 or 0; true or false and yes or no are taken too. Integers are
decimal. An empty SitesPath means the default web-site folder
)" << FRLDefaultSitesPath()
      << R"(.
A value is UTF-8 text of at most )"
      << kMaxConfigValueBytes << R"( bytes without control characters
(no line breaks, no tabs); the password too.
A new file is readable by its owner only, in a folder for its owner only;
an existing file keeps its mode (and, when root saves, its owner and group).

The update server is
)" << UpdateServerAddress()
      << R"(
unless the environment variable FERULAN_UPDATE_URL (scheme, host and port,
such as http://127.0.0.1:8999) names another, such as a school's own mirror.

Exit codes: 0 done (check: no errors, warnings allowed; check-update: a newer
version is offered; test-connection: every step passed); 1 an error, nothing
saved (test-connection: a step failed); 2 wrong command line;
3 (check-update, download-update) no newer version is offered.
)";
}

// --- the commands -------------------------------------------------------------------------

// The configuration in the file, starting from the values of a new file, so
// that a missing file shows and saves what a first save would write. Raises
// what LoadPreferences raises.
std::unique_ptr<TFRLInfoServerOptions> NewOptions(const std::string& file_path) {
  // LoadDefaults before anything is read, so keys absent from the file keep the values a new file
  // would get.
  auto options = std::make_unique<TFRLInfoServerOptions>(false);
  options->SetFilePath(file_path);
  options->LoadDefaults();
  return options;
}

// LoadPreferences reads the file over those defaults and may throw any EHalvernException; callers
// choose how to report it.
std::unique_ptr<TFRLInfoServerOptions> LoadedOptions(const std::string& file_path) {
  std::unique_ptr<TFRLInfoServerOptions> options = NewOptions(file_path);
  options->LoadPreferences();
  return options;
}

// The options of the file; null, after saying why, when it does not load.
std::unique_ptr<TFRLInfoServerOptions> LoadedOptionsOrReport(const std::string& file_path,
                                                             const TConfigToolIO& io) {
  // Returns null after reporting. Callers then return kConfigToolFailure without printing anything
  // more.
  try {
    return LoadedOptions(file_path);
  } catch (const EHalvernException& error) {
    PrintLoadError(io, file_path, error);
    // A denied file already names who may read it, so the hint to run `check` is printed only for
    // the other failures.
    if (!IsPermissionDenied(error)) {
      PrintError(io, "'ferulan-config check' names every problem of the file");
    }
    return nullptr;
  }
}

// Prints every setting as KEY=VALUE in FRLSettings order, after a note when the file is missing.
// Lines that begin with # are notes for the reader, not settings.
int Show(const std::string& file_path, const TConfigToolIO& io) {
  const std::unique_ptr<TFRLInfoServerOptions> options = LoadedOptionsOrReport(file_path, io);
  if (!options) return kConfigToolFailure;
  // A missing file loads without error, to the defaults from NewOptions, so it is told apart here
  // by a note.
  if (ConfigurationFileIsMissing(file_path)) {
    io.Out << "# " << file_path << " does not exist: the values a new file starts from\n";
  }
  for (const TFRLSetting& key : FRLSettings()) {
    const std::string shown = ShownValue(key, *options);
    io.Out << key.Name << "=" << shown << "\n";
    // The shown text differs from the stored text only when ShownValue escaped something.
    // Passwords are left out because their "***" always differs.
    if (key.Type != stPassword && shown != FRLSettingText(key, *options)) {
      io.Out << "# " << key.Name
             << " holds control characters or bytes that are not UTF-8: shown as \\n, \\r, "
                "\\t or \\xHH\n";
    }
    // Only SitesPath has an empty value with a meaning of its own, so it gets a note naming the
    // folder used instead.
    if (std::string_view(key.Name) == "SitesPath" && options->SitesPath().empty()) {
      io.Out << "# SitesPath is empty: the gateway uses the default web-site folder "
             << FRLDefaultSitesPath() << "\n";
    }
  }
  return kConfigToolSuccess;
}

// Stores one value; false when it was refused, reported with the key's name.
bool ApplyReported(const TFRLSetting& key, TFRLInfoServerOptions& options, const std::string& text,
                   const TConfigToolIO& io) {
  // Only EHalvernException, which the conversion errors are caught as, is turned into a message
  // here; anything else reaches RunConfigTool.
  try {
    ApplyConfigValue(key, options, text);
    return true;
  } catch (const EHalvernException& error) {
    PrintError(io, std::string(key.Name) + ": " + error.what());
    return false;
  }
}

// Stores every assignment in `options`; returns how many failed, each
// reported. The password is never part of a message.
int ApplyAssignments(const TCommandLine& line, TFRLInfoServerOptions& options,
                     const TConfigToolIO& io) {
  // Assignments apply in command-line order, so a key given twice keeps its last value. Every one
  // is tried even after a failure, so each fault is reported in one run.
  int failed = 0;
  for (const std::string& assignment : line.Arguments) {
    const std::string name = KeyOf(assignment);
    const TFRLSetting* key = FindFRLSetting(name);
    if (key == nullptr) {
      PrintError(io, "unknown key '" + name + "'; the keys are " + ConfigKeyNames());
      ++failed;
      continue;
    }
    // The value is everything after the first '='; "ServerAddress=" stores an empty value.
    failed += ApplyReported(*key, options, assignment.substr(name.size() + 1), io) ? 0 : 1;
  }
  // The stdin password is applied after all the assignments. CheckSetArguments has already ruled
  // out a Password= beside it.
  if (line.PasswordFromStdin) {
    const std::optional<std::string> password = io.ReadPassword();
    // An empty first line gives an empty password; only input that ends before any byte counts as
    // no password.
    if (password) {
      // The Password setting is taken as always present, since the pointer is dereferenced without
      // a check.
      failed += ApplyReported(*FindFRLSetting("Password"), options, *password, io) ? 0 : 1;
    } else {
      PrintError(io, "no password on standard input");
      ++failed;
    }
  }
  return failed;
}

// The values given to `set` are XML, but the file read before may hold
// values that are not (written by hand or by an older version); saving them
// again would write a file that is no XML. Returns how many there are, each
// reported with what replaces it.
int ReportUnstorableValues(const TFRLInfoServerOptions& options, const TConfigToolIO& io) {
  // Looks at every setting of the options as they stand after the assignments. A value just given
  // replaces a faulty one from the file and is not reported.
  int unstorable = 0;
  for (const TFRLSetting& key : FRLSettings()) {
    const std::string reason = UnstorableValueReason(key, options);
    if (reason.empty()) continue;
    // The password is never printed, so its remedy points to --password-stdin rather than to
    // Password=VALUE.
    const std::string remedy = key.Type == stPassword
                                   ? "give a new one with --password-stdin"
                                   : "give " + std::string(key.Name) + "=VALUE to replace it";
    PrintError(io, std::string(key.Name) + ": the value in the file " + reason + "; " + remedy);
    ++unstorable;
  }
  return unstorable;
}

// Loads, applies every value, refuses to save when any value failed, and writes the file once. A
// file that loads but is broken is replaced only with --replace-broken, after it is kept as a
// backup.
int Set(const TCommandLine& line, const std::string& file_path, const TConfigToolIO& io) {
  std::unique_ptr<TFRLInfoServerOptions> options;
  bool broken = false;
  try {
    // The EHalvernPreferencesFileError handler below comes before the general one. A file that
    // could not be read at all therefore never falls to --replace-broken.
    options = LoadedOptions(file_path);
  } catch (const EHalvernPreferencesFileError& error) {
    // Not read at all: the file may be sound, so it is never replaced.
    PrintLoadError(io, file_path, error);
    PrintError(io, IsPermissionDenied(error)
                       ? "nothing was saved; run ferulan-config as a user who may read the file"
                       : "nothing was saved");
    return kConfigToolFailure;
  } catch (const EHalvernException& error) {
    PrintLoadError(io, file_path, error);
    if (!line.ReplaceBroken) {
      PrintError(io, "nothing was saved; repair the file, or give --replace-broken to keep it as " +
                         file_path + ".bak and start over from the default values");
      return kConfigToolFailure;
    }
    broken = true;
    // Starting over means defaults only: nothing of the broken file is carried into the new one.
    options = NewOptions(file_path);
  }
  // Every value is converted before anything is written, so that one wrong
  // value leaves the file as it was.
  if (ApplyAssignments(line, *options, io) + ReportUnstorableValues(*options, io) > 0) {
    PrintError(io, "nothing was saved");
    return kConfigToolFailure;
  }
  // The backup is made only after every value converted, so a refused `set` leaves the broken file
  // where it was.
  if (broken) {
    const std::string backup = FRLKeepBrokenConfigurationFile(file_path);
    // An empty backup path prints nothing, but the save still goes ahead.
    if (!backup.empty()) io.Out << "kept the file that did not load as " << backup << "\n";
  }
  options->SavePreferences();
  io.Out << "saved " << file_path << "\n";
  return kConfigToolSuccess;
}

// Plural by a trailing "s": Counted(1, "error") is "1 error", Counted(0, "warning") is "0
// warnings".
std::string Counted(int count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Prints each problem as "path[:line:column]: level: text". A line of 0 means the problem has no
// place.
int Check(const std::string& file_path, const TConfigToolIO& io) {
  // Indexed by TConfigProblemLevel, whose values cpNote, cpWarning and cpError are 0, 1 and 2 in
  // that order.
  static constexpr const char* kLevelNames[] = {"note", "warning", "error"};
  int errors = 0;
  int warnings = 0;
  const std::vector<TConfigProblem> problems = CheckConfigurationFile(file_path);
  for (const TConfigProblem& problem : problems) {
    io.Out << file_path;
    if (problem.Line > 0) io.Out << ":" << problem.Line << ":" << problem.Column;
    io.Out << ": " << kLevelNames[problem.Level] << ": " << WithPlainLineEnds(problem.Text) << "\n";
    errors += problem.Level == cpError ? 1 : 0;
    warnings += problem.Level == cpWarning ? 1 : 0;
  }
  // A summary follows when there is any error or warning. A check that found only a note, such as
  // a missing file, prints the note and no summary.
  if (errors + warnings > 0) {
    io.Out << file_path << ": " << Counted(errors, "error") << ", " << Counted(warnings, "warning")
           << "\n";
  } else if (problems.empty()) {
    io.Out << file_path << ": no problems found\n";
  }
  // Warnings alone still succeed, so a script can treat 0 as "the gateway will start".
  return errors > 0 ? kConfigToolFailure : kConfigToolSuccess;
}

// The configuration's language decides which update information is asked
// for; a file that does not load leaves the default language.
std::string UpdateLanguage(const std::string& file_path) {
  // Loading the file only to learn its Language; a load error is not reported here, because
  // checking for an update should not depend on a sound file.
  try {
    return LoadedOptions(file_path)->Language();
  } catch (const EHalvernException&) {
    return NewOptions(file_path)->Language();
  }
}

// True, and reported, when something (a file, a folder, a link) is at the
// place the setup would be moved to.
bool IsInTheWay(const std::string& target, const TConfigToolIO& io) {
  // symlink_status does not follow links, so a dangling link counts as in the way. An error while
  // looking counts as nothing there.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
  if (status.type() == std::filesystem::file_type::not_found || error) return false;
  PrintError(io, target + " already exists; nothing was downloaded; give --force to replace it");
  return true;
}

// Serves both check-update and download-update; they share the check, and only download-update
// goes on past the offered version. With no newer version both return kConfigToolNoUpdate.
int UpdateCommand(const TCommandLine& line, const std::string& file_path, const TConfigToolIO& io) {
  THalvernUpdateManager manager(kFerulanProductID);
  manager.ProductVersion = ReadFRLLoadTimeValues().ProductVersion;
  manager.UpdateURL = UpdateInfoURL(UpdateLanguage(file_path));
  // Printed before the server is asked, so the installed version shows even when the check fails.
  io.Out << "installed version: "
         << (manager.ProductVersion.empty() ? "(unknown)" : manager.ProductVersion) << "\n";
  if (!manager.CheckForUpdate()) {
    io.Out << WithPlainLineEnds(HalvernBuiltInText(kNoUpdateAvailableText)) << "\n";
    return kConfigToolNoUpdate;
  }
  io.Out << "offered version: " << manager.SetupProductVersion() << " (" << manager.SetupFileName()
         << ", " << manager.SetupSize() << " bytes, " << manager.SetupURL() << ")\n";
  // check-update stops here with success, meaning a newer version is offered.
  if (line.Command != "download-update") return kConfigToolSuccess;
  const std::string folder = line.Arguments.front();
  const std::string target = (std::filesystem::path(folder) / manager.SetupFileName()).string();
  // Checked before the download, so an existing file stops the command before anything is fetched.
  if (!line.Force && IsInTheWay(target, io)) return kConfigToolFailure;
  manager.DownloadFolder = folder;
  // A false result becomes an exception that RunConfigTool turns into a message and
  // kConfigToolFailure.
  if (!manager.DownloadUpdate()) throw EHalvernUpdateError("the download was stopped");
  // Once more: a file of that name may have come while the setup downloaded.
  if (!line.Force && IsInTheWay(target, io)) return kConfigToolFailure;
  // Prints what MoveSetupTo returns, the path that the help says download-update prints.
  io.Out << manager.MoveSetupTo(folder) << "\n";
  return kConfigToolSuccess;
}

// Runs the steps of RunConnectionTest with the file's own server, account and plan file. The exit
// code tells only whether every step passed.
int TestConnection(const std::string& file_path, const TConfigToolIO& io) {
  const std::unique_ptr<TFRLInfoServerOptions> options = LoadedOptionsOrReport(file_path, io);
  if (!options) return kConfigToolFailure;
  // Constructed before the test and alive until it ends.
  const TConfigToolTranslation translation(io.ProgramPath, options->Language());
  // The classes a login reply may name, as the gateway registers them.
  RegisterRemoteMessageClasses();
  // Both registrations come before the test runs, so that a login reply's classes can be read as
  // the gateway reads them.
  RegisterRemoteWorkspaceClasses();
  const TConnectionTestSettings settings{.ServerAddress = options->ServerAddress(),
                                         .ServerPort = options->ServerPort(),
                                         .UserName = options->Username(),
                                         .Password = options->Password(),
                                         .FileID = options->FileID(),
                                         .StepWait = FRLExchangeTimeoutFromEnvironment()};
  // StepWait comes from the environment and not from the file, so the test waits as long as the
  // gateway would.
  return RunConnectionTest(settings, io.Out) ? kConfigToolSuccess : kConfigToolFailure;
}

}  // namespace

// Usage errors give kConfigToolUsage, failures in a command give kConfigToolFailure through the
// std::exception handler, and otherwise the command's own code is returned.
int RunConfigTool(const std::vector<std::string>& arguments, const TConfigToolIO& io) {
  TCommandLine line;
  try {
    line = ParseCommandLine(arguments);
    // --help and --version are answered before CheckCommandLine, so they work with any other
    // arguments, even without a command; --help wins when both are given.
    if (line.Help) {
      PrintHelp(io.Out);
      return kConfigToolSuccess;
    }
    if (line.Version) {
      io.Out << kProgram << " " << kFerulanVersion << "\n";
      return kConfigToolSuccess;
    }
    // Still inside the try, so its EUsageError gets the usage text below just like a parse error.
    CheckCommandLine(line);
  } catch (const EUsageError& error) {
    io.Err << kProgram << ": " << error.what() << "\n"
           << kUsage << "Try 'ferulan-config --help' for more.\n";
    return kConfigToolUsage;
  }
  // The file is chosen only after the line is valid, so a bad line never touches the default file.
  const std::string file_path = line.FilePath.value_or(FRLInfoServerConfigurationFilePath());
  try {
    if (line.Command == "show") return Show(file_path, io);
    if (line.Command == "set") return Set(line, file_path, io);
    // CheckCommandLine lets only check-update and download-update end in "-update".
    if (line.Command.ends_with("-update")) return UpdateCommand(line, file_path, io);
    if (line.Command == "test-connection") return TestConnection(file_path, io);
    // The only command left after the validation is check.
    return Check(file_path, io);
  } catch (const std::exception& error) {
    PrintError(io, error.what());
    return kConfigToolFailure;
  }
}

// Reads one line from `in`, without its LF or a CR before it. Returns nothing only when not a byte
// could be read.
std::optional<std::string> ReadPasswordLine(std::istream& in) {
  // A byte more than a value may hold, and a CR, are enough to refuse a line
  // as too long; endless input (a device or a large file given by mistake)
  // is not read into memory.
  constexpr size_t kMaxLineBytes = kMaxConfigValueBytes + 2;
  std::string line;
  char c = 0;
  bool read_any = false;
  // The size test comes before get(), so at most kMaxLineBytes bytes are taken and the rest of the
  // input is left unread.
  while (line.size() < kMaxLineBytes && in.get(c)) {
    read_any = true;
    if (c == '\n') break;
    line += c;
  }
  // A line holding only "\n" sets read_any, so it gives an empty string rather than nothing.
  if (!read_any) return std::nullopt;
  // With the CR removed, 4096 bytes followed by CR LF come back as 4096 bytes and are accepted. A
  // line cut off at 4098 bytes stays longer than kMaxConfigValueBytes, and ApplyConfigValue
  // refuses it.
  if (line.ends_with('\r')) line.pop_back();
  return line;
}
