/*
 * Turns the program's arguments, without the program name, into a mode, an output file and a tab,
 * and throws EControlCommandLineError with a readable message for anything it cannot accept.
 * ControlUsage gives the matching usage text.
 */
#include "control/ControlCommandLine.h"

#include "foundation/HalvernNumberText.h"

namespace {

constexpr int kTabCount = 7;

}  // namespace

TControlCommandLine ParseControlCommandLine(const std::vector<std::string>& arguments) {
  TControlCommandLine command_line;
  bool tab_given = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Takes the option's value from the next argument and advances `i` past it, so the loop does
    // not read the value as an option. An option given last has no value and throws.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw EControlCommandLineError(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--help" || option == "--version") {
      command_line.Mode = option == "--help" ? cmHelp : cmVersion;
      // Returns at once, so later arguments are never checked: "--help --bogus" still yields
      // cmHelp.
      return command_line;
    } else if (option == "--screenshot" || option == "--extract-strings") {
      // Mode is still cmRun unless a mode option came earlier, so "--screenshot a
      // --extract-strings b" throws.
      if (command_line.Mode != cmRun) throw EControlCommandLineError("only one mode at a time");
      command_line.Mode = option == "--screenshot" ? cmScreenshot : cmExtractStrings;
      command_line.OutputFile = value();
    } else if (option == "--tab") {
      int32_t tab = 0;
      // A value that is no number, or lies outside 1 to 7, throws: "--tab 8" and "--tab x" both
      // fail.
      if (!TryStrToInt(value(), tab) || tab < 1 || tab > kTabCount) {
        throw EControlCommandLineError("--tab takes a number from 1 to 7");
      }
      command_line.Tab = tab;
      tab_given = true;
    } else {
      throw EControlCommandLineError("unknown argument: " + option);
    }
  }
  // Checked after the loop so that the order does not matter: "--tab 3 --screenshot a.png" is
  // accepted.
  if (tab_given && command_line.Mode != cmScreenshot) {
    throw EControlCommandLineError("--tab goes with --screenshot");
  }
  return command_line;
}

std::string ControlUsage() {
  return "Usage: ferulanInfoServerControl [--screenshot FILE [--tab N] | --extract-strings FILE "
         "| --help | --version]\n"
         "Without options: edit the gateway's configuration in the settings window.\n"
         "  --screenshot FILE       render the settings window as a PNG picture\n"
         "  --tab N                 with --screenshot: show tab N (1 Info ... 7 Hilfe)\n"
         "  --extract-strings FILE  write every built-in text with its key, as a language file\n"
         "  --help                  show this text\n"
         "  --version               show the program's version\n";
}
