/*
 * Opens a file by spawning xdg-open with posix_spawnp, without a shell. It maps spawn errors and
 * exit codes to shell result codes, and Finish turns a code into true, false or an exception.
 * Execute polls for up to two seconds for the exit code. ExecuteAndWait instead checks once a
 * second with a Qt timer. Launchers nobody reaped go into a shared list, which every later Spawn
 * clears of those that have finished.
 */
#include "control/HalvernFileLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QTimer>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/HalvernText.h"

extern char** environ;

namespace {

constexpr const char* kLauncher = "xdg-open";

// Any result above 32 means the file was handed on.
constexpr int kLaunched = 42;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kOutOfMemory = 8;
constexpr int kAssociationInvalid = 27;
constexpr int kNoAssociation = 31;

// How long Execute waits for the launcher's exit code.
constexpr std::chrono::seconds kExitCodeWait{2};
constexpr std::chrono::milliseconds kExitCodePoll{20};

// Launchers still running when Execute stopped waiting, or when the
// launcher object that waited for them went away; reaped by later starts so
// that they do not stay behind as zombies.
std::vector<pid_t>& UnreapedLaunches() {
  static std::vector<pid_t> pids;
  return pids;
}

void ReapFinishedLaunches() {
  // Any nonzero answer drops the pid: its pid when it was reaped, -1 when waitpid fails for it.
  std::erase_if(UnreapedLaunches(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// The exit code, or 128 plus the signal that ended the process.
int ExitCodeOf(int status) {
  // A launcher killed by signal 15 gives 143, which ShellResultOfLauncherExit maps to 27.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ShellResultOfSpawnError(int error) {
  switch (error) {
    case EACCES:
      return kAccessDenied;
    case ENOMEM:
      return kOutOfMemory;
    default:
      // This also covers ENOENT when xdg-open is not on the PATH, which gives 31.
      return kNoAssociation;  // no launcher to start
  }
}

// A name beginning with "-" would be read by xdg-open as an option.
std::string AsArgument(const std::string& file_name) {
  // "-x.txt" is passed as "./-x.txt"; any other name is passed unchanged.
  return file_name.starts_with('-') ? "./" + file_name : file_name;
}

}  // namespace

int ShellResultOfLauncherExit(int exit_code) {
  switch (exit_code) {
    case 0:
      // 42 lies above 32, so Finish reports success.
      return kLaunched;
    case 1:
      return kFileNotFound;  // no usable file name
    case 2:
      return kFileNotFound;  // the file does not exist
    case 3:
      return kNoAssociation;  // no application for it
    case 4:
      return kAssociationInvalid;  // its application failed
    case 5:
      return kAccessDenied;  // the file cannot be read
    default:
      return kAssociationInvalid;  // anything else ended the launcher
  }
}

std::string ShellErrorDescription(int result) {
  switch (result) {
    case 2:
      return "The specified file was not found.";
    case 3:
      return "The specified path was not found.";
    case 5:
      return "The operating system denied access to the specified file.";
    case 8:
      return "There was not enough memory to complete the operation.";
    case 11:
      return "The .exe file is invalid (non-Win32 .exe or error in .exe image).";
    case 26:
      return "A sharing violation occurred.";
    case 27:
      return "The file name association is incomplete or invalid.";
    case 28:
      return "The DDE transaction could not be completed because the request timed out.";
    case 29:
      return "The DDE transaction failed.";
    case 30:
      return "The DDE transaction could not be completed because other DDE transactions were "
             "being processed.";
    case 31:
      return "There is no application associated with the given file name extension.";
    case 32:
      return "The specified DLL was not found.";
    default:
      // Codes without a text, such as 42, give an empty string.
      return "";
  }
}

THalvernFileLauncher::THalvernFileLauncher(std::string file_name)
    : FileName(std::move(file_name)) {}

THalvernFileLauncher::~THalvernFileLauncher() {
  // A process still being waited for goes to the shared list, so a later Spawn reaps it; the timer
  // goes with the object, so no further check runs.
  if (IsWaiting()) UnreapedLaunches().push_back(FWaitedPid);
}

bool THalvernFileLauncher::Execute() {
  pid_t pid = 0;
  const int spawn_result = Spawn(pid);
  // When the launcher could not start, its spawn result code goes straight to Finish.
  if (spawn_result != kLaunched) return Finish(spawn_result);
  const auto deadline = std::chrono::steady_clock::now() + kExitCodeWait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the launcher still runs.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return Finish(ShellResultOfLauncherExit(ExitCodeOf(status)));
    }
    std::this_thread::sleep_for(kExitCodePoll);
  }
  // Still running after two seconds: counted as launched, and its pid is reaped by a later Spawn.
  UnreapedLaunches().push_back(pid);
  return Finish(kLaunched);
}

bool THalvernFileLauncher::Execute(std::string_view operation) {
  if (operation.empty() || SameTextAscii(operation, "open")) return Execute();
  return Finish(kNoAssociation);
}

bool THalvernFileLauncher::ExecuteAndWait() {
  // Only one waited process is kept per object.
  if (IsWaiting()) return false;
  pid_t pid = 0;
  const int spawn_result = Spawn(pid);
  if (spawn_result != kLaunched) return Finish(spawn_result);
  FWaitedPid = pid;
  FWaitTimer = std::make_unique<QTimer>();
  FWaitTimer->setInterval(1000);
  // The lambda captures `this`; the timer is owned by the object, so it cannot fire after the
  // object is gone.
  QObject::connect(FWaitTimer.get(), &QTimer::timeout, [this] { CheckWaitedProcess(); });
  FWaitTimer->start();
  return true;
}

void THalvernFileLauncher::CheckWaitedProcess() {
  int status = 0;
  const pid_t answer = waitpid(FWaitedPid, &status, WNOHANG);
  // 0 means the process is still running; the timer keeps checking.
  if (answer == 0) return;
  FWaitTimer->stop();
  FWaitedPid = 0;
  // On -1 (waitpid failed) waiting stops without a call to OnExitProcess.
  if (answer > 0 && OnExitProcess) OnExitProcess(ExitCodeOf(status));
}

int THalvernFileLauncher::Spawn(pid_t& pid) const {
  ReapFinishedLaunches();
  // A StartDir that is not an existing folder gives 3 before anything is spawned.
  if (!StartDir.empty() && !std::filesystem::is_directory(StartDir)) return kPathNotFound;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the working folder of the child process only.
  if (!StartDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, StartDir.c_str());
  std::string program = kLauncher;
  std::string argument = AsArgument(FileName);
  // argv needs non-const char pointers, hence the local copies.
  char* argv[] = {program.data(), argument.data(), nullptr};
  // posix_spawnp searches the PATH for xdg-open and returns an error number instead of setting
  // errno.
  const int error = posix_spawnp(&pid, kLauncher, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? kLaunched : ShellResultOfSpawnError(error);
}

bool THalvernFileLauncher::Finish(int result) const {
  // Success never throws, whatever ThrowException says.
  if (result > 32) return true;
  if (ThrowException) throw EHalvernFileLaunchError(result, ShellErrorDescription(result));
  return false;
}
