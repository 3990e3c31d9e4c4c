// THalvernFileLauncher: opens a file or web address with the desktop's
// default application, as a double click would. It runs `xdg-open` with
// the name as its one argument, without a shell, so that no character of
// the name can change what is run.
//
// xdg-open's exit codes become the shell result codes the rest of the
// program knows (2 file not found, 5 access denied, 27 association
// invalid, 31 no application associated); a result above 32 is success.
// Desktops hand the file on and xdg-open ends at once; without one,
// xdg-open waits for the application it started. Execute therefore waits a
// short while for its exit code and takes a launcher that is still running
// after it as started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/HalvernExceptions.h"

class QTimer;

// "Systemfehler (Fehlercode: %d).\r\n%s" with the result code and its description.
class EHalvernFileLaunchError : public EHalvernWin32Error {
  using EHalvernWin32Error::EHalvernWin32Error;
};

class THalvernFileLauncher {
 public:
  explicit THalvernFileLauncher(std::string file_name = {});
  ~THalvernFileLauncher();
  THalvernFileLauncher(const THalvernFileLauncher&) = delete;
  THalvernFileLauncher& operator=(const THalvernFileLauncher&) = delete;

  std::string FileName;
  // The working folder of the started program; the current one when empty.
  std::string StartDir;
  // Raise EHalvernFileLaunchError on failure instead of returning false.
  bool ThrowException = false;
  // Called on the user-interface thread with the exit code of a program
  // started by ExecuteAndWait.
  std::function<void(int exit_code)> OnExitProcess;

  // Opens FileName with its default application.
  bool Execute();
  // `operation` is the action asked of the desktop; only "open" (or empty)
  // exists on Linux, any other fails with result 31.
  bool Execute(std::string_view operation);
  // Starts FileName and checks once a second whether it has ended, then
  // calls OnExitProcess. Refuses (false) while a previous start is waited for.
  bool ExecuteAndWait();
  bool IsWaiting() const { return FWaitedPid > 0; }

 private:
  // The result code of starting the launcher, or its pid through `pid`.
  int Spawn(pid_t& pid) const;
  bool Finish(int result) const;
  void CheckWaitedProcess();

  pid_t FWaitedPid = 0;
  std::unique_ptr<QTimer> FWaitTimer;
};

// The result code for an exit code of xdg-open.
int ShellResultOfLauncherExit(int exit_code);
// The description of a failed result code; empty for unknown codes.
std::string ShellErrorDescription(int result);
