// The file launcher with a stand-in xdg-open first on PATH: the name
// reaches it as one argument, unchanged, and its exit codes become the
// result codes and texts of a failed start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "control/HalvernFileLauncher.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The result code of a failed Execute, nothing for success.
std::optional<uint32_t> FailureCode(THalvernFileLauncher& launcher) {
  // Setting ThrowException makes a failed start surface as EHalvernFileLaunchError carrying its
  // result code. The launcher is taken by reference, so the flag stays set afterwards and later
  // Execute calls on the same object throw as well.
  launcher.ThrowException = true;
  try {
    launcher.Execute();
    return std::nullopt;
  } catch (const EHalvernFileLaunchError& error) {
    return error.ErrorCode();
  }
}

// Each name mixes characters a shell would act on: query separators, spaces, a semicolon, $(...),
// backticks, a pipe, a redirection, both kinds of quotes and a backslash. If any of them were
// interpreted, the stub would see split or altered arguments, or a file named gotcha would appear.
TEST(FileLauncherTest, TheNameReachesTheLauncherAsOneUnchangedArgument) {
  const TLauncherStub stub;
  const std::string names[] = {
      "https://docs.example/ferulan?a=1&b=2",
      "/srv/Web Seiten/index.html; rm -rf ~ $(touch gotcha) `touch gotcha` | cat > x",
      "\"quoted\" 'single' \\ back",
  };
  for (const std::string& name : names) {
    THalvernFileLauncher launcher(name);
    EXPECT_TRUE(launcher.Execute());
    // The stub records the argument list it received, so this compares the exact count and bytes
    // of the arguments, not only whether the start succeeded.
    EXPECT_EQ(stub.Arguments(), std::vector<std::string>{name});
  }
  // The file is looked for both in the test's current folder and in the folder the stub ran in,
  // since a command run through a shell could create it in either.
  EXPECT_FALSE(fs::exists("gotcha"));
  EXPECT_FALSE(fs::exists(stub.WorkingFolder() + "/gotcha"));
}

// A name beginning with a dash is handed over prefixed with "./", so the launcher cannot read it
// as one of its own options while it still names the same relative file.
TEST(FileLauncherTest, ANameThatLooksLikeAnOptionIsPassedAsAPath) {
  const TLauncherStub stub;
  THalvernFileLauncher launcher("--help");
  launcher.Execute();
  EXPECT_EQ(stub.Arguments(), std::vector<std::string>{"./--help"});
}

TEST(FileLauncherTest, TheLaunchersExitCodesBecomeResultCodes) {
  const TLauncherStub stub;
  // Exit code 0 is success and gives no code. The others map to result codes: 1 and 2 both give 2,
  // 3 gives 31, 5 passes through as 5, and 4 and 9 both give 27.
  const std::pair<int, std::optional<uint32_t>> cases[] = {
      {0, std::nullopt}, {1, 2}, {2, 2}, {3, 31}, {4, 27}, {5, 5}, {9, 27},
  };
  for (const auto& [exit_code, result] : cases) {
    // The same stub stays first on PATH for every case and only its exit code changes; each case
    // builds a fresh launcher for the start.
    stub.SetExitCode(exit_code);
    THalvernFileLauncher launcher("/srv/datei.pdf");
    // The exit code is streamed into the failure message so a failing row of the table can be told
    // apart.
    EXPECT_EQ(FailureCode(launcher), result) << exit_code;
  }
}

TEST(FileLauncherTest, AFailedStartRaisesTheSystemErrorTextOnlyWhenAskedTo) {
  const TLauncherStub stub;
  stub.SetExitCode(2);
  THalvernFileLauncher launcher("/srv/fehlt.pdf");
  // Without ThrowException, a failed start shows only as a false return; setting the flag
  // afterwards on the same launcher makes the next Execute throw.
  EXPECT_FALSE(launcher.Execute());
  launcher.ThrowException = true;
  try {
    launcher.Execute();
    FAIL() << "no exception";
  } catch (const EHalvernFileLaunchError& error) {
    // what() is the German prefix with the code, then CRLF, then the description; ErrorMsg holds
    // the description alone.
    EXPECT_STREQ(error.what(),
                 "Systemfehler (Fehlercode: 2).\r\nThe specified file was not found.");
    EXPECT_EQ(error.ErrorMsg(), "The specified file was not found.");
  }
}

TEST(FileLauncherTest, TheLauncherStartsInTheStartFolder) {
  const TLauncherStub stub;
  const TTempFolder start;
  THalvernFileLauncher launcher("datei.txt");
  launcher.StartDir = start.Path().string();
  EXPECT_TRUE(launcher.Execute());
  // Both sides go through fs::canonical, so a temporary folder reached through a symbolic link
  // still compares equal.
  EXPECT_EQ(fs::canonical(stub.WorkingFolder()), fs::canonical(start.Path()));

  // A start folder that does not exist gives code 3, whose description is "The specified path was
  // not found."
  launcher.StartDir = (start.Path() / "fehlt").string();
  EXPECT_EQ(FailureCode(launcher), 3u);
}

TEST(FileLauncherTest, WithoutALauncherOnThePathNoApplicationIsAssociated) {
  const TTempFolder empty;
  // PATH names only an empty folder, so no launcher can be found, and the failure is code 31
  // rather than an exit code from a stub.
  const TEnvironmentVariable path("PATH", empty.Path().string());
  THalvernFileLauncher launcher("/srv/datei.pdf");
  EXPECT_FALSE(launcher.Execute());
  EXPECT_EQ(FailureCode(launcher), 31u);
  EXPECT_EQ(ShellErrorDescription(31),
            "There is no application associated with the given file name extension.");
}

// "print" is refused before any process starts, as WasStarted shows, while "Open" in this spelling
// is accepted.
TEST(FileLauncherTest, OnlyTheOpenOperationExists) {
  const TLauncherStub stub;
  THalvernFileLauncher launcher("/srv/datei.pdf");
  EXPECT_FALSE(launcher.Execute("print"));
  EXPECT_FALSE(stub.WasStarted());
  EXPECT_TRUE(launcher.Execute("Open"));
  EXPECT_TRUE(stub.WasStarted());
}

// The stub sleeps 5 seconds before exiting with 4. The launcher stops waiting before then and
// reports success instead of the 27 that exit code 4 gives in the table above.
TEST(FileLauncherTest, ALauncherStillRunningAfterTheWaitCountsAsStarted) {
  const TLauncherStub stub;
  stub.SetSleep(5);
  stub.SetExitCode(4);
  THalvernFileLauncher launcher("/srv/datei.pdf");
  EXPECT_EQ(FailureCode(launcher), std::nullopt);
}

// ExecuteAndWait returns at once and reports the exit code later through OnExitProcess. A second
// call is refused while IsWaiting is true.
TEST(FileLauncherTest, ExecuteAndWaitReportsTheExitCodeOnTheEventLoop) {
  const TLauncherStub stub;
  stub.SetSleep(1);
  stub.SetExitCode(7);
  THalvernFileLauncher launcher("/srv/datei.pdf");
  std::optional<int> exit_code;
  launcher.OnExitProcess = [&](int code) { exit_code = code; };
  ASSERT_TRUE(launcher.ExecuteAndWait());
  EXPECT_TRUE(launcher.IsWaiting());
  EXPECT_FALSE(launcher.ExecuteAndWait());
  // Events are processed for at most 20 seconds, so a lost exit notification fails the test
  // instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!exit_code && std::chrono::steady_clock::now() < give_up) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  // The handler receives the raw exit code 7, not a mapped result code.
  EXPECT_EQ(exit_code, 7);
  EXPECT_FALSE(launcher.IsWaiting());
  EXPECT_EQ(stub.Arguments(), std::vector<std::string>{"/srv/datei.pdf"});
}

TEST(FileLauncherTest, EveryFailedResultHasItsDescription) {
  const std::pair<int, std::string> cases[] = {
      {2, "The specified file was not found."},
      {3, "The specified path was not found."},
      {5, "The operating system denied access to the specified file."},
      {8, "There was not enough memory to complete the operation."},
      {11, "The .exe file is invalid (non-Win32 .exe or error in .exe image)."},
      {26, "A sharing violation occurred."},
      {27, "The file name association is incomplete or invalid."},
      {28, "The DDE transaction could not be completed because the request timed out."},
      {29, "The DDE transaction failed."},
      {30,
       "The DDE transaction could not be completed because other DDE transactions were being "
       "processed."},
      {31, "There is no application associated with the given file name extension."},
      {32, "The specified DLL was not found."},
      {4, ""},
      {0, ""},
  };
  // Codes without a description, such as 4 and 0, give an empty text.
  for (const auto& [result, description] : cases) {
    EXPECT_EQ(ShellErrorDescription(result), description) << result;
  }
}

}  // namespace
