// The command line of ferulanInfoServerControl. Without options it opens
// the settings window. The other modes need no display:
//   --screenshot FILE [--tab N]  renders the settings window (tab N, 1 to 7)
//                                as a PNG picture and ends
//   --extract-strings FILE       writes every built-in text of the windows
//                                and messages with its key, as a language file
//   --help                       prints the usage
//   --version                    prints the program's version
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

enum TControlMode { cmRun, cmScreenshot, cmExtractStrings, cmHelp, cmVersion };

struct TControlCommandLine {
  TControlMode Mode = cmRun;
  std::string OutputFile;
  int Tab = 1;
};

class EControlCommandLineError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `arguments` without the program name.
TControlCommandLine ParseControlCommandLine(const std::vector<std::string>& arguments);

std::string ControlUsage();
