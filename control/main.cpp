// ferulanInfoServerControl: the administrator's program for the gateway's
// configuration. See ControlCommandLine.h for its options.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/ControlCommandLine.h"
#include "control/ControlExtractStrings.h"
#include "control/ControlProgram.h"
#include "control/ControlScreenshot.h"
#include "control/HalvernMsgBox.h"
#include "version/FerulanVersion.h"

namespace {

// The modes that write a file run without a display.
void UseOffscreenPlatform() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

int RunSettingsWindow(QApplication& application) {
  TControlProgram program(ProgramPath());
  try {
    TMainForm& window = program.Start();
    QObject::connect(&window, &QDialog::finished, &application, &QApplication::quit);
    return application.exec();
  } catch (const std::exception& error) {
    // What the start could not get past, such as an unreadable configuration file.
    std::cerr << "ferulanInfoServerControl: " << error.what() << '\n';
    ShowApplicationError(error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  TControlCommandLine command_line;
  try {
    command_line = ParseControlCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EControlCommandLineError& error) {
    std::cerr << "ferulanInfoServerControl: " << error.what() << "\n\n" << ControlUsage();
    return 2;
  }
  if (command_line.Mode == cmHelp) {
    std::cout << ControlUsage();
    return 0;
  }
  if (command_line.Mode == cmVersion) {
    std::cout << "ferulanInfoServerControl " << kFerulanVersion << std::endl;
    return 0;
  }
  if (command_line.Mode != cmRun) UseOffscreenPlatform();

  // Qt sees no arguments: the program's own were read above.
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  switch (command_line.Mode) {
    case cmScreenshot:
      return WriteSettingsScreenshot(ProgramPath(), command_line.Tab, command_line.OutputFile) ? 0
                                                                                               : 1;
    case cmExtractStrings:
      ExtractControlStrings(command_line.OutputFile);
      return 0;
    default:
      return RunSettingsWindow(application);
  }
}
