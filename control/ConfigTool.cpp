/*
 * Runs ferulan-config for a list of arguments and returns its exit code. RunConfigTool parses the
 * arguments into a TCommandLine, answers --help and --version, and validates the rest. It then
 * dispatches show, set, check, check-update or download-update on the chosen file, which is the
 * gateway's own unless --file names another. A command line that does not fit returns
 * kConfigToolUsage with the usage text, and a std::exception out of a command is printed and
 * returns kConfigToolFailure. Show and Set load through LoadedOptions, which starts from default
 * values. Set converts every assignment before it saves once, and the password is read through
 * TConfigToolIO::ReadPassword only for --password-stdin.
 */
#include "control/ConfigTool.h"

#include <iomanip>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "config/HalvernPreferences.h"
#include "control/ConfigCheck.h"
#include "control/ConfigKeys.h"
#include "control/HalvernUpdateManager.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernText.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"
#include "version/FerulanVersion.h"

namespace {

constexpr const char* kProgram = "ferulan-config";

// Printed at the head of --help and after every usage error.
constexpr const char* kUsage =
    "Usage: ferulan-config [--file PATH] show\n"
    "       ferulan-config [--file PATH] set [--password-stdin] [--replace-broken] KEY=VALUE...\n"
    "       ferulan-config [--file PATH] check\n"
    "       ferulan-config [--file PATH] check-update\n"
    "       ferulan-config [--file PATH] download-update DIR\n";

// --- the command line ------------------------------------------------------------------

// A command line that does not fit; the message goes before the usage.
class EUsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed command line; ParseCommandLine fills it and CheckCommandLine vets it before any
// command runs.
struct TCommandLine {
  std::optional<std::string> FilePath;  // nothing: the gateway's file
  std::string Command;
  std::vector<std::string> Arguments;
  bool Help = false;
  bool Version = false;
  bool PasswordFromStdin = false;
  bool ReplaceBroken = false;
};

// Options may stand anywhere; the first word that is no option is the command, and every later one
// is an argument. Example: "set --password-stdin Username=x" gives Command set, PasswordFromStdin
// and Arguments {Username=x}.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help and version only set flags and parsing goes on, so an unknown option later on the line
    // is still a usage error.
    if (argument == "-h" || argument == "--help") {
      line.Help = true;
    } else if (argument == "--version") {
      line.Version = true;
    } else if (argument == "--file" || argument.starts_with("--file=")) {
      const bool separate = argument == "--file";
      if (separate && i + 1 == arguments.size()) throw EUsageError("--file needs a path");
      // substr(7) drops the seven characters of "--file="; "--file=" alone leaves an empty path,
      // which the next line refuses.
      line.FilePath = separate ? arguments[++i] : argument.substr(7);
      if (line.FilePath->empty()) throw EUsageError("--file needs a path");
    } else if (argument == "--password-stdin") {
      line.PasswordFromStdin = true;
    } else if (argument == "--replace-broken") {
      line.ReplaceBroken = true;
    } else if (argument.starts_with("-")) {
      // Any other word starting with "-" is refused, so a bare "-5" cannot be an argument;
      // "PollTime=-5" can, since it starts with a letter.
      throw EUsageError("unknown option '" + argument + "'");
    } else if (line.Command.empty()) {
      line.Command = argument;
    } else {
      line.Arguments.push_back(argument);
    }
  }
  return line;
}

std::string KeyOf(const std::string& assignment) {
  // Everything before the first '=', and the value is the rest. Example: "ServerAddress=a=b" has
  // the key ServerAddress and the value "a=b".
  return assignment.substr(0, assignment.find('='));
}

void CheckSetArguments(const TCommandLine& line) {
  // With --password-stdin alone, set has work to do without any KEY=VALUE.
  if (line.Arguments.empty() && !line.PasswordFromStdin) {
    throw EUsageError("'set' needs at least one KEY=VALUE");
  }
  for (const std::string& argument : line.Arguments) {
    if (argument.find('=') == std::string::npos) {
      throw EUsageError("'" + argument + "' is not KEY=VALUE");
    }
    // The key is compared in any letter case, so "password=x" is also refused together with
    // --password-stdin.
    if (line.PasswordFromStdin && SameTextAscii(KeyOf(argument), "Password")) {
      throw EUsageError("the password comes either from --password-stdin or from Password=");
    }
  }
}

void CheckCommandLine(const TCommandLine& line) {
  if (line.Command.empty()) throw EUsageError("no command given");
  if (line.Command == "set") {
    CheckSetArguments(line);
    return;
  }
  // download-update takes exactly one folder, and show, check and check-update take nothing; set's
  // two options are refused for all four.
  const bool download = line.Command == "download-update";
  if (line.Command != "show" && line.Command != "check" && line.Command != "check-update" &&
      !download) {
    throw EUsageError("unknown command '" + line.Command + "'");
  }
  if (download && line.Arguments.size() != 1) {
    throw EUsageError("'download-update' needs the folder to download into");
  }
  if (!download && !line.Arguments.empty()) {
    throw EUsageError("'" + line.Command + "' takes no arguments");
  }
  if (line.PasswordFromStdin || line.ReplaceBroken) {
    throw EUsageError("--password-stdin and --replace-broken belong to 'set'");
  }
}

// --- messages ----------------------------------------------------------------------------

// The preferences store ends the lines of its messages with CR LF.
std::string WithPlainLineEnds(std::string text) {
  // Only the CR of each pair is erased; the search resumes at pos, which now holds the LF, so
  // "a\r\n\r\nb" becomes "a\n\nb".
  for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos)) {
    text.erase(pos, 1);
  }
  return text;
}

void PrintError(const TConfigToolIO& io, const std::string& text) {
  io.Err << kProgram << ": " << WithPlainLineEnds(text) << "\n";
}

// A file that does not load: where and why.
void PrintLoadError(const TConfigToolIO& io, const std::string& file_path,
                    const EHalvernException& error) {
  // A parse error gets PATH:LINE:COLUMN in front of it; any other load error gets just the path.
  if (const auto* parse_error = dynamic_cast<const EHalvernXMLParseError*>(&error)) {
    io.Err << file_path << ":" << parse_error->Line() << ":" << parse_error->Column()
           << ": not well-formed XML: " << parse_error->Description() << "\n";
  } else {
    io.Err << file_path << ": " << WithPlainLineEnds(error.what()) << "\n";
  }
}

void PrintHelp(std::ostream& out) {
  out << kUsage << R"(
Shows, changes and checks the configuration of the ferulan InfoServer
gateway, the file that ferulanInfoServerControl edits, from a shell.

Commands:
  show    every setting as KEY=VALUE, one per line, in the order of the file;
          the password as *** (empty when there is none); lines beginning
          with # are notes
  set     changes the settings given as KEY=VALUE and saves the file once;
          when any value is wrong, each is reported and nothing is saved
  check   loads the file as the gateway does and reports errors (XML that
          is not well-formed, with line and column; numbers that are not
          numbers) and warnings; a missing file is no error
  check-update
          asks the update server whether a newer version is offered and
          prints the installed and the offered version (the update
          information in the file's Language: English for EN, else German)
  download-update DIR
          downloads the offered setup into the folder DIR, checks that it
          is the announced file (its size, and its SHA-256 digest when the
          update information gives one) and prints its path; a setup that
          does not come over https is only taken with a digest

Options:
  --file PATH         work on PATH instead of the gateway's file
                      )"
      << FRLInfoServerConfigurationFilePath() << R"(
  --password-stdin    (set) read the password from the first line of standard
                      input, so that it stays out of the shell's history and
                      the process list; on a terminal it is asked for without
                      echo
  --replace-broken    (set) when the file does not load, keep it as PATH.bak
                      and start over from the default values
  -h, --help          show this help
  --version           show the program's version

Keys (any letter case):
)";
  for (const TConfigKey& key : ConfigKeys()) {
    // std::left with setw(20) pads each name to twenty columns so that the meanings line up; setw
    // applies only to the next output, the name.
    out << "  " << std::left << std::setw(20) << key.Name << key.Meaning << "\n";
  }
  out << R"(
Booleans are 1 or 0; true or false and yes or no are taken too. Integers are
decimal. An empty SitesPath means the default web-site folder
)" << FRLDefaultSitesPath()
      << R"(.
A new file is readable by its owner only, in a folder for its owner only;
an existing file keeps its mode (and, when root saves, its owner and group).

The update server is
)" << UpdateServerAddress()
      << R"(
unless the environment variable FERULAN_UPDATE_URL (scheme, host and port,
such as http://127.0.0.1:8999) names another, such as a school's own mirror.

Exit codes: 0 done (check: no errors, warnings allowed; check-update: a newer
version is offered); 1 an error, nothing saved; 2 wrong command line;
3 (check-update, download-update) no newer version is offered.
)";
}

// --- the commands -------------------------------------------------------------------------

// The configuration in the file, starting from the values of a new file, so
// that a missing file shows and saves what a first save would write. Raises
// what LoadPreferences raises.
std::unique_ptr<TFRLInfoServerOptions> NewOptions(const std::string& file_path) {
  auto options = std::make_unique<TFRLInfoServerOptions>(false);
  options->SetFilePath(file_path);
  options->LoadDefaults();
  return options;
}

std::unique_ptr<TFRLInfoServerOptions> LoadedOptions(const std::string& file_path) {
  std::unique_ptr<TFRLInfoServerOptions> options = NewOptions(file_path);
  // Whatever LoadPreferences raises goes to the caller, and the options are then dropped with the
  // unique_ptr.
  options->LoadPreferences();
  return options;
}

int Show(const std::string& file_path, const TConfigToolIO& io) {
  std::unique_ptr<TFRLInfoServerOptions> options;
  try {
    options = LoadedOptions(file_path);
  } catch (const EHalvernException& error) {
    PrintLoadError(io, file_path, error);
    PrintError(io, "'ferulan-config check' names every problem of the file");
    return kConfigToolFailure;
  }
  // The note comes after a load that succeeded and before the values, as a # line that the help
  // calls a note.
  if (ConfigurationFileIsMissing(file_path)) {
    io.Out << "# " << file_path << " does not exist: the values a new file starts from\n";
  }
  for (const TConfigKey& key : ConfigKeys()) {
    io.Out << key.Name << "=" << key.Show(*options) << "\n";
    // A note follows the SitesPath line only when that value is empty, and it names the folder the
    // empty value stands for.
    if (std::string_view(key.Name) == "SitesPath" && options->SitesPath().empty()) {
      io.Out << "# SitesPath is empty: the gateway uses the default web-site folder "
             << FRLDefaultSitesPath() << "\n";
    }
  }
  return kConfigToolSuccess;
}

// Stores every assignment in `options`; returns how many failed, each
// reported. The password is never part of a message.
int ApplyAssignments(const TCommandLine& line, TFRLInfoServerOptions& options,
                     const TConfigToolIO& io) {
  int failed = 0;
  // Each assignment is tried even after a failure, so one run reports every bad key and value.
  for (const std::string& assignment : line.Arguments) {
    const std::string name = KeyOf(assignment);
    const TConfigKey* key = FindConfigKey(name);
    if (key == nullptr) {
      PrintError(io, "unknown key '" + name + "'; the keys are " + ConfigKeyNames());
      ++failed;
      continue;
    }
    try {
      // The value is what follows the first '='; "Username=" stores an empty text.
      key->Apply(options, assignment.substr(name.size() + 1));
    } catch (const EHalvernException& error) {
      PrintError(io, std::string(key->Name) + ": " + error.what());
      ++failed;
    }
  }
  // The password is read after the assignments, even when some of them failed, so standard input
  // is consumed either way.
  if (line.PasswordFromStdin) {
    const std::optional<std::string> password = io.ReadPassword();
    if (password) {
      options.SetPassword(*password);
    } else {
      PrintError(io, "no password on standard input");
      ++failed;
    }
  }
  return failed;
}

int Set(const TCommandLine& line, const std::string& file_path, const TConfigToolIO& io) {
  std::unique_ptr<TFRLInfoServerOptions> options;
  bool broken = false;
  // A file that does not load ends set unless --replace-broken is given; then the values start
  // from a fresh default configuration, and broken is remembered for later.
  try {
    options = LoadedOptions(file_path);
  } catch (const EHalvernException& error) {
    PrintLoadError(io, file_path, error);
    if (!line.ReplaceBroken) {
      PrintError(io, "nothing was saved; repair the file, or give --replace-broken to keep it as " +
                         file_path + ".bak and start over from the default values");
      return kConfigToolFailure;
    }
    broken = true;
    options = NewOptions(file_path);
  }
  // Every value is converted before anything is written, so that one wrong
  // value leaves the file as it was.
  if (ApplyAssignments(line, *options, io) > 0) {
    PrintError(io, "nothing was saved");
    return kConfigToolFailure;
  }
  if (broken) {
    // The broken file is kept aside only here, after every value has converted, so a failed set
    // leaves it in place; an empty result prints nothing.
    const std::string backup = FRLKeepBrokenConfigurationFile(file_path);
    if (!backup.empty()) io.Out << "kept the file that did not load as " << backup << "\n";
  }
  // An exception from saving is left to the caller, and "saved" is then not printed.
  options->SavePreferences();
  io.Out << "saved " << file_path << "\n";
  return kConfigToolSuccess;
}

std::string Counted(int count, const std::string& noun) {
  // Example: Counted(1, "error") gives "1 error", and Counted(0, "warning") gives "0 warnings".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int Check(const std::string& file_path, const TConfigToolIO& io) {
  static constexpr const char* kLevelNames[] = {"note", "warning", "error"};
  int errors = 0;
  int warnings = 0;
  const std::vector<TConfigProblem> problems = CheckConfigurationFile(file_path);
  for (const TConfigProblem& problem : problems) {
    io.Out << file_path;
    // Line is above 0 only for problems that carry a place in the file, as the parse error does.
    if (problem.Line > 0) io.Out << ":" << problem.Line << ":" << problem.Column;
    io.Out << ": " << kLevelNames[problem.Level] << ": " << WithPlainLineEnds(problem.Text) << "\n";
    errors += problem.Level == cpError ? 1 : 0;
    warnings += problem.Level == cpWarning ? 1 : 0;
  }
  // Notes alone, such as the missing-file note, give neither a summary nor "no problems found".
  if (errors + warnings > 0) {
    io.Out << file_path << ": " << Counted(errors, "error") << ", " << Counted(warnings, "warning")
           << "\n";
  } else if (problems.empty()) {
    io.Out << file_path << ": no problems found\n";
  }
  // Warnings alone still end with success; only an error makes check fail.
  return errors > 0 ? kConfigToolFailure : kConfigToolSuccess;
}

// The configuration's language decides which update information is asked
// for; a file that does not load leaves the default language.
std::string UpdateLanguage(const std::string& file_path) {
  // Only EHalvernException falls back to the default language; other exceptions from loading pass
  // on to RunConfigTool.
  try {
    return LoadedOptions(file_path)->Language();
  } catch (const EHalvernException&) {
    return NewOptions(file_path)->Language();
  }
}

int UpdateCommand(const TCommandLine& line, const std::string& file_path, const TConfigToolIO& io) {
  THalvernUpdateManager manager(kFerulanProductID);
  // An empty version read at load time is shown as (unknown) below.
  manager.ProductVersion = ReadFRLLoadTimeValues().ProductVersion;
  manager.UpdateURL = UpdateInfoURL(UpdateLanguage(file_path));
  io.Out << "installed version: "
         << (manager.ProductVersion.empty() ? "(unknown)" : manager.ProductVersion) << "\n";
  // When no newer version is offered, both update commands end with kConfigToolNoUpdate, before
  // anything is downloaded.
  if (!manager.CheckForUpdate()) {
    io.Out << WithPlainLineEnds(HalvernBuiltInText(kNoUpdateAvailableText)) << "\n";
    return kConfigToolNoUpdate;
  }
  io.Out << "offered version: " << manager.SetupProductVersion() << " (" << manager.SetupFileName()
         << ", " << manager.SetupSize() << " bytes, " << manager.SetupURL() << ")\n";
  // check-update stops after printing the offer and exits with success.
  if (line.Command != "download-update") return kConfigToolSuccess;
  // front() has exactly one folder to return here, since CheckCommandLine demanded it for
  // download-update.
  manager.DownloadFolder = line.Arguments.front();
  // A download that returns false becomes an exception rather than an exit code of its own.
  if (!manager.DownloadUpdate()) throw EHalvernUpdateError("the download was stopped");
  // What MoveSetupTo returns is printed as the setup's path.
  io.Out << manager.MoveSetupTo(line.Arguments.front()) << "\n";
  return kConfigToolSuccess;
}

}  // namespace

int RunConfigTool(const std::vector<std::string>& arguments, const TConfigToolIO& io) {
  TCommandLine line;
  try {
    line = ParseCommandLine(arguments);
    if (line.Help) {
      PrintHelp(io.Out);
      return kConfigToolSuccess;
    }
    if (line.Version) {
      io.Out << kProgram << " " << kFerulanVersion << "\n";
      return kConfigToolSuccess;
    }
    CheckCommandLine(line);
  } catch (const EUsageError& error) {
    io.Err << kProgram << ": " << error.what() << "\n"
           << kUsage << "Try 'ferulan-config --help' for more.\n";
    return kConfigToolUsage;
  }
  // Without --file, the gateway's own configuration file is used.
  const std::string file_path = line.FilePath.value_or(FRLInfoServerConfigurationFilePath());
  try {
    if (line.Command == "show") return Show(file_path, io);
    if (line.Command == "set") return Set(line, file_path, io);
    // After CheckCommandLine, only check-update and download-update end in "-update"; whatever is
    // left is check.
    if (line.Command.ends_with("-update")) return UpdateCommand(line, file_path, io);
    return Check(file_path, io);
  } catch (const std::exception& error) {
    // Any std::exception out of a command becomes one error line and the failure code.
    PrintError(io, error.what());
    return kConfigToolFailure;
  }
}

std::optional<std::string> ReadPasswordLine(std::istream& in) {
  std::string line;
  // nullopt comes only when nothing at all can be read, as at the end of input.
  if (!std::getline(in, line)) return std::nullopt;
  // One trailing CR is dropped, so a password piped from a file with CR LF line ends arrives bare;
  // an empty line gives an empty password, not nullopt.
  if (line.ends_with('\r')) line.pop_back();
  return line;
}
