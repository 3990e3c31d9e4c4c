// Tests of THalvernFileHandle and THalvernFileStream: open modes, the share
// rules between handles of one file (in this process and in a child process),
// the fallback and retrying constructors, and the stream operations.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernFileStream.h"

namespace {

using namespace std::chrono_literals;

// The expected what() for code 32, the sharing violation: the prefix with the code, a CR LF, then
// the system text, the same layout checked at the generic failure test.
constexpr const char* kSharingViolationMessage =
    "Systemfehler (Fehlercode: 32).\r\nThe process cannot access the file because it is being "
    "used by another process.";

// Exit codes of a child process that could not run its check at all.
constexpr int kChildUnexpectedError = 200;
// Lets a test tell a child that could not switch users from one whose check failed, and skip
// instead of failing; both codes lie above the codes the checks return.
constexpr int kChildCannotDropPrivileges = 201;

// Runs `open` and returns 0 when it succeeds, the system error code when it
// fails with EHalvernFileHandleError.
uint32_t OpenErrorCode(const std::function<void()>& open) {
  // Only EHalvernFileHandleError is turned into a code; any other exception leaves this function.
  try {
    open();
    return 0;
  } catch (const EHalvernFileHandleError& error) {
    return error.ErrorCode();
  }
}

// Switches a child process to user "nobody", for whom file permissions apply.
bool DropPrivileges() {
  // A process that is not root already has file permissions applied and is left as it is; groups
  // are set before the user, since a process that has given up root can no longer change them.
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
}

// Runs `check` in a forked child process (as user "nobody" when
// `unprivileged`) and returns its exit code.
int RunInChild(const std::function<int()>& check, bool unprivileged = false) {
  // The check runs in a copy of the test process; any exception becomes kChildUnexpectedError.
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the child changes user, so the test process keeps its rights.
    if (unprivileged && !DropPrivileges()) _exit(kChildCannotDropPrivileges);
    int code = kChildUnexpectedError;
    try {
      code = check();
    } catch (...) {
    }
    // _exit ends the child without running static destructors or flushing the stdio buffers it
    // shares with the parent.
    _exit(code);
  }
  int status = 0;
  // -1 is never an exit status, so it stands for a fork that failed, a failed wait or a child
  // ended by a signal.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file handle held open by a child process until Release.
class TChildHandle {
 public:
  // Two pipes: the child writes one byte on the first once it holds the handle, then blocks
  // reading the second until the parent closes its end; the handle lives in the try block, so it
  // is closed before _exit(0).
  TChildHandle(const std::string& path, THalvernFileOpenMode open_mode,
               THalvernFileAccessMode access_mode, bool unprivileged = false) {
    int opened[2];
    int release[2];
    // If a pipe cannot be made, no child is started: FPid stays -1, Opened is false and Release
    // returns -1.
    if (pipe(opened) != 0) return;
    if (pipe(release) != 0) {
      close(opened[0]);
      close(opened[1]);
      return;
    }
    FPid = fork();
    if (FPid == 0) {
      close(opened[0]);
      // The child must close its copy of the release write end, or its read would never see
      // end-of-file when the parent closes its own.
      close(release[1]);
      if (unprivileged && !DropPrivileges()) _exit(kChildCannotDropPrivileges);
      try {
        THalvernFileHandle handle(path, open_mode, access_mode);
        char signal = 'o';
        if (write(opened[1], &signal, 1) != 1) _exit(kChildUnexpectedError);
        // Returns when the parent closes its end.
        if (read(release[0], &signal, 1) != 0) _exit(kChildUnexpectedError);
      } catch (...) {
        // A failed open ends the child without writing, so the parent's read sees end-of-file and
        // Opened is false.
        _exit(kChildUnexpectedError);
      }
      _exit(0);
    }
    // The parent closes its copy of the write end so that a child that dies before writing gives
    // end-of-file instead of a read that blocks.
    close(opened[1]);
    close(release[0]);
    char signal = 0;
    // Fails when the child ends without opening: its end of the pipe closes.
    FOpened = FPid > 0 && read(opened[0], &signal, 1) == 1;
    close(opened[0]);
    // The write end is kept; closing it is the signal that lets the child go.
    FRelease = release[1];
  }
  TChildHandle(const TChildHandle&) = delete;
  TChildHandle& operator=(const TChildHandle&) = delete;
  // A test that fails before Release still lets the child end and waits for it.
  ~TChildHandle() { Release(); }

  bool Opened() const { return FOpened; }

  // Lets the child close the handle and end; returns its exit code.
  int Release() {
    // Closing the write end makes the child's read return 0, after which it closes the handle and
    // exits with 0.
    if (FRelease >= 0) close(FRelease);
    FRelease = -1;
    int status = 0;
    if (FPid <= 0 || waitpid(FPid, &status, 0) != FPid || !WIFEXITED(status)) return -1;
    // Reset so that a second Release, or the destructor after Release, returns -1 instead of
    // waiting again.
    FPid = -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t FPid = -1;
  int FRelease = -1;
  bool FOpened = false;
};

// Each test gets a folder of its own from mkdtemp, removed with all its content in TearDown.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvern-fs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the writable buffer of the string
    // is passed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  std::string PathOf(const std::string& name) const { return FFolder + "/" + name; }

  // Files are prepared and inspected with the standard library, not with the
  // classes under test.
  void WriteFile(const std::string& name, const std::string& content) const {
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    // Reads every byte, zero bytes included; a missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

  std::string FFolder;
};

// --- open modes -----------------------------------------------------------------

TEST_F(FileStreamTest, ReadWriteOrCreateCreatesAMissingFileAndReportsCreate) {
  THalvernFileStream stream(PathOf("new.dat"), fomOpenReadWriteOrCreate, famShareExclusive);
  // OpenMode reports the mode actually used: the file was missing, so it was created.
  EXPECT_EQ(stream.OpenMode(), fomCreate);
  EXPECT_EQ(stream.AccessMode(), famShareExclusive);
  EXPECT_EQ(stream.Name(), PathOf("new.dat"));
  EXPECT_TRUE(Exists("new.dat"));
  EXPECT_EQ(stream.Size(), 0);
}

TEST_F(FileStreamTest, ReadWriteOrCreateKeepsTheContentOfAnExistingFile) {
  WriteFile("old.dat", "content");
  {
    THalvernFileStream stream(PathOf("old.dat"), fomOpenReadWriteOrCreate, famShareDenyWrite);
    // The file existed, so it was opened rather than created; read and write share one position,
    // so "X" goes to offset 3 and "content" becomes "conXent".
    EXPECT_EQ(stream.OpenMode(), fomOpenReadWrite);
    EXPECT_EQ(stream.Size(), 7);
    char text[3] = {};
    ASSERT_EQ(stream.Read(text, 3), 3);
    EXPECT_EQ(std::string(text, 3), "con");
    ASSERT_EQ(stream.Write("X", 1), 1);
  }
  // Read after the stream's block has ended, so the stream is closed by then.
  EXPECT_EQ(ReadFile("old.dat"), "conXent");
}

TEST_F(FileStreamTest, CreateTruncatesAnExistingFile) {
  WriteFile("old.dat", "content");
  THalvernFileStream stream(PathOf("old.dat"), fomCreate, famShareExclusive);
  EXPECT_EQ(stream.OpenMode(), fomCreate);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(ReadFile("old.dat"), "");
}

TEST_F(FileStreamTest, CreatedFilesGetReadWriteForAllMinusTheUmask) {
  // With the umask 027 a created file gets 0666 & ~027 = 0640; the old umask is restored before
  // any assertion can end the test.
  const mode_t previous_umask = umask(027);
  { THalvernFileStream stream(PathOf("new.dat"), fomCreate, famShareDenyNone); }
  umask(previous_umask);
  struct stat status {};
  ASSERT_EQ(stat(PathOf("new.dat").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(FileStreamTest, DescriptorIsNotInheritedByStartedPrograms) {
  THalvernFileStream stream(PathOf("new.dat"), fomCreate, famShareDenyNone);
  // FD_CLOEXEC makes the descriptor close when the process executes another program.
  EXPECT_TRUE(fcntl(stream.Handle().Handle(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileStreamTest, MissingFileFailsWithErrorTwoAndTheSystemText) {
  try {
    THalvernFileStream stream(PathOf("missing.dat"), fomOpenRead, famShareDenyNone);
    FAIL() << "opening a missing file succeeded";
  } catch (const EHalvernFileHandleError& error) {
    EXPECT_EQ(error.ErrorCode(), 2u);
    EXPECT_EQ(error.ErrorMsg(), "No such file or directory");
    // what() is built as "Systemfehler (Fehlercode: " + code + ").\r\n" + ErrorMsg.
    EXPECT_STREQ(error.what(), "Systemfehler (Fehlercode: 2).\r\nNo such file or directory");
  }
  // The failed open did not create the file.
  EXPECT_FALSE(Exists("missing.dat"));
}

struct TOpenFailureCase {
  const char* Name;
  const char* FileName;  // relative to the test folder
  THalvernFileOpenMode OpenMode;
  // The system code the failed open must report.
  uint32_t ErrorCode;
};

class FileStreamOpenFailureTest : public FileStreamTest,
                                  public ::testing::WithParamInterface<TOpenFailureCase> {};

TEST_P(FileStreamOpenFailureTest, FailsWithTheMappedSystemError) {
  // The file exists so that "file.dat/new.dat" names a path below a regular file.
  WriteFile("file.dat", "x");
  const TOpenFailureCase& test_case = GetParam();
  try {
    THalvernFileHandle handle(PathOf(test_case.FileName), test_case.OpenMode, famShareDenyNone);
    FAIL() << "the open succeeded";
  } catch (const EHalvernFileHandleError& error) {
    EXPECT_EQ(error.ErrorCode(), test_case.ErrorCode);
    EXPECT_FALSE(error.ErrorMsg().empty());
    // The same what() layout as for a missing file, with the case's code and message.
    EXPECT_EQ(error.what(), "Systemfehler (Fehlercode: " + std::to_string(test_case.ErrorCode) +
                                ").\r\n" + error.ErrorMsg());
  }
}

// Defined at namespace scope before the instantiation, so the c_str pointer stored in a case stays
// valid while the tests run.
const std::string kOverlongName(300, 'n');

// Each case pins the code one kind of failure maps to; a folder gives the same code whether it is
// opened for reading or with ReadWriteOrCreate.
INSTANTIATE_TEST_SUITE_P(
    FileStream, FileStreamOpenFailureTest,
    ::testing::Values(
        TOpenFailureCase{"ReadMissing", "missing.dat", fomOpenRead, 2},
        TOpenFailureCase{"WriteMissing", "missing.dat", fomOpenWrite, 2},
        TOpenFailureCase{"ReadWriteMissing", "missing.dat", fomOpenReadWrite, 2},
        TOpenFailureCase{"CreateInMissingFolder", "none/new.dat", fomCreate, 2},
        TOpenFailureCase{"CreateBelowAFile", "file.dat/new.dat", fomCreate, 3},
        TOpenFailureCase{"ReadAFolder", ".", fomOpenRead, 5},
        TOpenFailureCase{"ReadWriteOrCreateAFolder", ".", fomOpenReadWriteOrCreate, 5},
        TOpenFailureCase{"CreateOverlongName", kOverlongName.c_str(), fomCreate, 206}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- share modes ----------------------------------------------------------------

struct TShareCase {
  const char* Name;
  THalvernFileOpenMode FirstMode;
  THalvernFileAccessMode FirstShare;
  THalvernFileOpenMode SecondMode;
  THalvernFileAccessMode SecondShare;
  // Whether the second open must be refused with code 32 while the first stays open.
  bool Conflict;
};

class FileStreamShareTest : public FileStreamTest,
                            public ::testing::WithParamInterface<TShareCase> {};

// The first stream stays open for the whole test; each second open in the lambda is closed again
// right away, so the check in the child process meets only the first.
TEST_P(FileStreamShareTest, SecondOpenFollowsTheSharingRules) {
  const TShareCase& test_case = GetParam();
  WriteFile("shared.dat", "content");
  const std::string path = PathOf("shared.dat");
  THalvernFileStream first(path, test_case.FirstMode, test_case.FirstShare);
  const auto open_second = [&] {
    THalvernFileStream second(path, test_case.SecondMode, test_case.SecondShare);
  };

  if (test_case.Conflict) {
    try {
      open_second();
      FAIL() << "the second open was admitted";
    } catch (const EHalvernFileHandleError& error) {
      EXPECT_EQ(error.ErrorCode(), 32u);
      EXPECT_STREQ(error.what(), kSharingViolationMessage);
    }
  } else {
    EXPECT_NO_THROW(open_second());
  }
  // The same rules hold for an open in another process.
  EXPECT_EQ(RunInChild([&] { return static_cast<int>(OpenErrorCode(open_second)); }),
            test_case.Conflict ? 32 : 0);
  // A refused fomCreate has not truncated the file.
  const bool truncated = test_case.FirstMode == fomCreate ||
                         (test_case.SecondMode == fomCreate && !test_case.Conflict);
  // A fomCreate first open truncates at once; a second one only when admitted. In
  // ReaderThenCreateSharingAll the file ends up empty, in DenyWriteBlocksCreate it keeps
  // "content".
  EXPECT_EQ(ReadFile("shared.dat"), truncated ? "" : "content");
}

// In DenyWriteWriterAdmitsDenyReadReader the first handle writes and denies writing, the second
// only reads and denies reading; neither asks for what the other denies, so both open.
INSTANTIATE_TEST_SUITE_P(
    FileStream, FileStreamShareTest,
    ::testing::Values(TShareCase{"ReadersSharingAll", fomOpenRead, famShareDenyNone, fomOpenRead,
                                 famShareDenyNone, false},
                      TShareCase{"ReadWritersSharingAll", fomOpenReadWrite, famShareDenyNone,
                                 fomOpenReadWrite, famShareDenyNone, false},
                      TShareCase{"WritersSharingAll", fomOpenWrite, famShareDenyNone, fomOpenWrite,
                                 famShareDenyNone, false},
                      TShareCase{"ReaderThenCreateSharingAll", fomOpenRead, famShareDenyNone,
                                 fomCreate, famShareDenyNone, false},
                      TShareCase{"ExclusiveBlocksReader", fomOpenRead, famShareExclusive,
                                 fomOpenRead, famShareDenyNone, true},
                      TShareCase{"ExclusiveBlocksWriter", fomOpenRead, famShareExclusive,
                                 fomOpenWrite, famShareDenyNone, true},
                      TShareCase{"ExclusiveAfterReader", fomOpenRead, famShareDenyNone, fomOpenRead,
                                 famShareExclusive, true},
                      TShareCase{"ExclusiveAfterWriter", fomOpenWrite, famShareDenyNone,
                                 fomOpenWrite, famShareExclusive, true},
                      TShareCase{"ExclusiveCreatorBlocksReadWriteOrCreate", fomCreate,
                                 famShareExclusive, fomOpenReadWriteOrCreate, famShareDenyNone,
                                 true},
                      TShareCase{"DenyWriteAdmitsReader", fomOpenRead, famShareDenyWrite,
                                 fomOpenRead, famShareDenyNone, false},
                      TShareCase{"DenyWriteReadersTogether", fomOpenRead, famShareDenyWrite,
                                 fomOpenRead, famShareDenyWrite, false},
                      TShareCase{"DenyWriteBlocksWriter", fomOpenRead, famShareDenyWrite,
                                 fomOpenWrite, famShareDenyNone, true},
                      TShareCase{"DenyWriteBlocksCreate", fomOpenRead, famShareDenyWrite, fomCreate,
                                 famShareDenyNone, true},
                      TShareCase{"DenyWriteAfterWriter", fomOpenWrite, famShareDenyNone,
                                 fomOpenRead, famShareDenyWrite, true},
                      TShareCase{"DenyWriteWriterAdmitsReader", fomOpenReadWrite, famShareDenyWrite,
                                 fomOpenRead, famShareDenyNone, false},
                      TShareCase{"DenyWriteWriterBlocksDenyWriteReader", fomOpenReadWrite,
                                 famShareDenyWrite, fomOpenRead, famShareDenyWrite, true},
                      TShareCase{"DenyReadAdmitsWriter", fomOpenWrite, famShareDenyRead,
                                 fomOpenWrite, famShareDenyNone, false},
                      TShareCase{"DenyReadBlocksReader", fomOpenWrite, famShareDenyRead,
                                 fomOpenRead, famShareDenyNone, true},
                      TShareCase{"DenyReadAfterReader", fomOpenRead, famShareDenyNone, fomOpenWrite,
                                 famShareDenyRead, true},
                      TShareCase{"DenyWriteWriterAdmitsDenyReadReader", fomOpenWrite,
                                 famShareDenyWrite, fomOpenRead, famShareDenyRead, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileStreamTest, ClosingTheLastConflictingHandleAdmitsTheNextOpen) {
  const std::string path = PathOf("shared.dat");
  // fomCreate makes the file, so no content is written first.
  auto first = std::make_unique<THalvernFileStream>(path, fomCreate, famShareDenyNone);
  auto second = std::make_unique<THalvernFileStream>(path, fomOpenRead, famShareDenyNone);
  const auto open_exclusive = [&] {
    THalvernFileHandle handle(path, fomOpenRead, famShareExclusive);
  };

  // Refused while either sharing handle is open: first with both, then with the second alone.
  EXPECT_EQ(OpenErrorCode(open_exclusive), 32u);
  first.reset();
  EXPECT_EQ(OpenErrorCode(open_exclusive), 32u);
  second.reset();
  // Nothing of the refused opens stays behind either.
  EXPECT_EQ(OpenErrorCode(open_exclusive), 0u);
}

TEST_F(FileStreamTest, AHandleHeldByAChildProcessRefusesOpensUntilTheChildEnds) {
  const std::string path = PathOf("shared.dat");
  WriteFile("shared.dat", "content");
  const auto open = [&](THalvernFileOpenMode open_mode, THalvernFileAccessMode access_mode) {
    return OpenErrorCode([&] { THalvernFileHandle handle(path, open_mode, access_mode); });
  };
  // The constructor returns once the child holds the handle or has failed to open it.
  TChildHandle child(path, fomOpenReadWrite, famShareDenyWrite);
  ASSERT_TRUE(child.Opened());

  // The child writes and denies writing: a writer is refused, a reader that denies writing is
  // refused because of the child's write access, and a plain reader is admitted.
  EXPECT_EQ(open(fomOpenWrite, famShareDenyNone), 32u);
  EXPECT_EQ(open(fomOpenRead, famShareDenyWrite), 32u);
  EXPECT_EQ(open(fomOpenRead, famShareDenyNone), 0u);

  // Exit code 0 means the child opened, held and closed its handle without error.
  EXPECT_EQ(child.Release(), 0);
  EXPECT_EQ(open(fomOpenWrite, famShareExclusive), 0u);
}

// A caller that may only read the file holds its share locks without the gate;
// the rules must hold for it in both directions.
TEST_F(FileStreamTest, ReadOnlyCallerTakesPartInTheSharingRules) {
  const std::string path = PathOf("shared.dat");
  WriteFile("shared.dat", "content");
  // Folder 0755 and file 0644 let user nobody reach and read the file but not write it.
  std::filesystem::permissions(FFolder, std::filesystem::perms(0755));
  std::filesystem::permissions(path, std::filesystem::perms(0644));

  {
    THalvernFileStream writer(path, fomOpenReadWrite, famShareDenyWrite);
    const auto open_as_reader = [&](THalvernFileAccessMode access_mode) {
      return RunInChild(
          [&] {
            return static_cast<int>(
                OpenErrorCode([&] { THalvernFileHandle handle(path, fomOpenRead, access_mode); }));
          },
          true);
    };
    // The first result also shows whether the child could switch users at all.
    const int admitted = open_as_reader(famShareDenyNone);
    if (admitted == kChildCannotDropPrivileges) GTEST_SKIP() << "cannot switch to user nobody";
    EXPECT_EQ(admitted, 0);
    // Refused because this process's writer is open, although the child cannot write the file
    // itself.
    EXPECT_EQ(open_as_reader(famShareDenyWrite), 32);
  }

  // The reader holding the file exclusively refuses this process's opens.
  TChildHandle reader(path, fomOpenRead, famShareExclusive, true);
  ASSERT_TRUE(reader.Opened());
  EXPECT_EQ(OpenErrorCode([&] { THalvernFileHandle handle(path, fomOpenRead, famShareDenyNone); }),
            32u);
  EXPECT_EQ(reader.Release(), 0);
  EXPECT_EQ(OpenErrorCode([&] { THalvernFileHandle handle(path, fomOpenRead, famShareDenyNone); }),
            0u);
}

// Counts of open handles, shared by racing threads.
struct TOpenCounters {
  // Handles open right now, by kind, and opens that were admitted at all.
  std::atomic<int> ExclusiveHolders{0};
  std::atomic<int> SharedHolders{0};
  std::atomic<int> Violations{0};
  std::atomic<int> Admitted{0};
};

// Opens the file `attempts` times, as an exclusive or a sharing handle, and counts
// every moment in which a conflicting handle is open at the same time.
void OpenRepeatedly(const std::string& path, bool exclusive, THalvernFileOpenMode open_mode,
                    int attempts, TOpenCounters& counters) {
  std::atomic<int>& own_count = exclusive ? counters.ExclusiveHolders : counters.SharedHolders;
  // An exclusive holder counts itself, so anything but exactly one exclusive and no sharing holder
  // is a conflict; for a sharing holder any exclusive holder is one. E.g. ExclusiveHolders at 2
  // means two exclusive handles at once.
  const auto conflicting = [&] {
    return exclusive ? counters.ExclusiveHolders != 1 || counters.SharedHolders != 0
                     : counters.ExclusiveHolders != 0;
  };
  for (int attempt = 0; attempt < attempts; ++attempt) {
    try {
      THalvernFileHandle handle(path, open_mode, exclusive ? famShareExclusive : famShareDenyNone);
      ++counters.Admitted;
      // Counted only while the handle is surely open, so that a count never
      // overstates; the pause widens the window in which a wrong admission shows.
      ++own_count;
      if (conflicting()) ++counters.Violations;
      // Conflicts are checked before and after the pause.
      std::this_thread::sleep_for(50us);
      if (conflicting()) ++counters.Violations;
      --own_count;
    } catch (const EHalvernFileHandleError& error) {
      // A refusal with any code other than 32 counts as a violation too.
      if (error.ErrorCode() != 32) ++counters.Violations;
    }
  }
}

// A stress test: an exclusive handle is never open together with any other handle
// of the file. Opens that check and take their locks without the gate fail it
// most of the time, not always.
TEST_F(FileStreamTest, RacingOpensNeverHoldConflictingHandlesTogether) {
  const std::string path = PathOf("raced.dat");
  WriteFile("raced.dat", "content");
  TOpenCounters counters;
  std::vector<std::thread> threads;
  for (int thread_index = 0; thread_index < 4; ++thread_index) {
    // Threads 0 and 2 open exclusively for reading and writing, threads 1 and 3 share and only
    // read; 4000 opens in all.
    const bool exclusive = thread_index % 2 == 0;
    threads.emplace_back([&, exclusive] {
      OpenRepeatedly(path, exclusive, exclusive ? fomOpenReadWrite : fomOpenRead, 1000, counters);
    });
  }
  // All threads are joined before the counters are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counters.Violations, 0);
  // Guards against a run in which every open was refused, which would show no violation either.
  EXPECT_GT(counters.Admitted, 0);
}

// While an open of another handle is behind the gate, a new open must wait with
// its check until that open has taken its locks, or both would be admitted. A
// caller that may write waits for the gate itself; one that may only read waits
// for a shared hold on it.
TEST_F(FileStreamTest, OpensCheckOnlyAfterTheOpenBehindTheGate) {
  const std::string path = PathOf("shared.dat");
  WriteFile("shared.dat", "content");
  std::filesystem::permissions(FFolder, std::filesystem::perms(0755));
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  // A trivial check returns 0 only when the child could switch to user nobody or was not root.
  const bool can_drop_privileges = RunInChild([] { return 0; }, true) == 0;

  for (const bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "caller that may only read" : "caller that may write");
    // Skipping here leaves the loop early, but the caller that may write has already been checked.
    if (unprivileged && !can_drop_privileges) GTEST_SKIP() << "cannot switch to user nobody";
    // This descriptor plays an open of a sharing reader that holds the gate.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A one-byte open-file-description lock at the base offset plus the range; F_OFD_SETLK does
    // not wait and returns -1 on conflict.
    const auto set_lock = [&](short type, THalvernShareLockRange range) {
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = kHalvernShareLockBase + range;
      lock.l_len = 1;
      return fcntl(fd, F_OFD_SETLK, &lock);
    };
    // The write lock on the gate plays the part of an open that holds the gate.
    ASSERT_EQ(set_lock(F_WRLCK, slrGate), 0);

    // The child writes to the pipe when its open returns, so the parent can tell whether it is
    // still waiting.
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(done[0]);
      if (unprivileged && !DropPrivileges()) _exit(kChildCannotDropPrivileges);
      const auto code = static_cast<int>(OpenErrorCode([&] {
        THalvernFileHandle handle(path, unprivileged ? fomOpenRead : fomOpenReadWrite,
                                  famShareExclusive);
      }));
      const char signal = 'd';
      // The exit code carries the open's result, unless the write to the pipe failed.
      _exit(write(done[1], &signal, 1) == 1 ? code : kChildUnexpectedError);
    }
    close(done[1]);
    pollfd waiting{done[0], POLLIN, 0};
    // poll returns 0 when nothing arrived within 300 ms, that is when the child still waits for
    // the gate.
    EXPECT_EQ(poll(&waiting, 1, 300), 0) << "the open did not wait for the gate";

    // The reader's lock is taken before the gate is freed; the other order would let the child
    // check before any reader lock exists and be admitted.
    ASSERT_EQ(set_lock(F_RDLCK, slrOpenedForRead), 0);
    ASSERT_EQ(set_lock(F_UNLCK, slrGate), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 32: the child checked after the reader's lock was taken and refused the exclusive open.
    EXPECT_EQ(WEXITSTATUS(status), 32);
    close(done[0]);
    // Closing the descriptor drops the locks taken through it.
    close(fd);
  }
}

// --- fallback ---------------------------------------------------------------------

TEST_F(FileStreamTest, FallbackPairIsUsedWhenTheFirstPairIsRefused) {
  const std::string path = PathOf("shared.dat");
  WriteFile("shared.dat", "content");
  // The holder denies writing, so the first pair, read and write, is refused.
  THalvernFileStream holder(path, fomOpenRead, famShareDenyWrite);

  // The last two arguments are tried only when the first pair is refused; OpenMode and AccessMode
  // then report them.
  THalvernFileStream stream(path, fomOpenReadWrite, famShareDenyWrite, fomOpenRead,
                            famShareDenyNone);
  EXPECT_EQ(stream.OpenMode(), fomOpenRead);
  EXPECT_EQ(stream.AccessMode(), famShareDenyNone);
  char text[7] = {};
  // The fallback stream reads the whole content from position 0.
  EXPECT_EQ(stream.Read(text, 7), 7);
  EXPECT_EQ(std::string(text, 7), "content");
}

TEST_F(FileStreamTest, FallbackPairIsNotUsedWhenTheFirstPairOpens) {
  WriteFile("file.dat", "content");
  // The first pair is admitted, so the stream reports it and not the fallback pair.
  THalvernFileStream stream(PathOf("file.dat"), fomOpenReadWrite, famShareExclusive, fomOpenRead,
                            famShareDenyNone);
  EXPECT_EQ(stream.OpenMode(), fomOpenReadWrite);
  EXPECT_EQ(stream.AccessMode(), famShareExclusive);
}

TEST_F(FileStreamTest, FailureOfTheFallbackPairPropagates) {
  const std::string path = PathOf("shared.dat");
  // An exclusive holder refuses both pairs, so the fallback's error reaches the caller with code
  // 32.
  THalvernFileStream holder(path, fomCreate, famShareExclusive);
  EXPECT_EQ(OpenErrorCode([&] {
              THalvernFileStream stream(path, fomOpenReadWrite, famShareDenyNone, fomOpenRead,
                                        famShareDenyNone);
            }),
            32u);
}

// --- retrying on access denied ---------------------------------------------------

struct TRetryCase {
  const char* Name;
  std::chrono::milliseconds TimeOut;
  // A count of denials; -1 stands for denial on every attempt.
  int Denials;  // failed attempts before the open succeeds; -1: denied for ever
  int Attempts;
  // Whether OpenFileHandleWithRetry must finally return a handle.
  bool Opens;
};

class FileStreamRetryTest : public FileStreamTest,
                            public ::testing::WithParamInterface<TRetryCase> {};

// Both the open and the pause are passed in: the open throws code 5 for the chosen number of
// attempts, and the sleep only records its pause, so no test waits.
TEST_P(FileStreamRetryTest, RetriesAccessDeniedEvery100MsUntilTheTimeOut) {
  const TRetryCase& test_case = GetParam();
  int attempts = 0;
  std::vector<std::chrono::milliseconds> waits;
  const auto open = [&] {
    ++attempts;
    if (test_case.Denials < 0 || attempts <= test_case.Denials) {
      throw EHalvernFileHandleError(5, "Access denied");
    }
    // A real handle, so that the returned stream can be written and measured.
    return std::make_unique<THalvernFileHandle>(PathOf("file.dat"), fomCreate, famShareDenyNone);
  };
  const auto sleep = [&](std::chrono::milliseconds pause) { waits.push_back(pause); };

  if (test_case.Opens) {
    // The stream is built from the handle the retry returns.
    THalvernFileStream stream(OpenFileHandleWithRetry(open, test_case.TimeOut, sleep));
    EXPECT_EQ(stream.Write("abc", 3), 3);
    EXPECT_EQ(stream.Size(), 3);
  } else {
    try {
      OpenFileHandleWithRetry(open, test_case.TimeOut, sleep);
      FAIL() << "the open succeeded";
    } catch (const EHalvernFileHandleError& error) {
      EXPECT_EQ(error.ErrorCode(), 5u);
      EXPECT_STREQ(error.what(), "Systemfehler (Fehlercode: 5).\r\nAccess denied");
    }
  }
  EXPECT_EQ(attempts, test_case.Attempts);
  // One pause of 100 ms between two attempts, none after the last, so Attempts - 1 pauses.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(test_case.Attempts - 1, 100ms));
}

// 1000 ms gives 11 attempts, one at the start and one after each of ten pauses; 250 ms gives 3, at
// 0, 100 and 200 ms; 100 ms gives 2; 0 ms gives a single attempt. With 3 denials the fourth
// attempt opens.
INSTANTIATE_TEST_SUITE_P(
    FileStream, FileStreamRetryTest,
    ::testing::Values(TRetryCase{"DeniedForEver1000", 1000ms, -1, 11, false},
                      TRetryCase{"AccessibleAfter300Of1000", 1000ms, 3, 4, true},
                      TRetryCase{"AccessibleAtTheLastAttempt", 1000ms, 10, 11, true},
                      TRetryCase{"DeniedForEver250", 250ms, -1, 3, false},
                      TRetryCase{"DeniedForEver100", 100ms, -1, 2, false},
                      TRetryCase{"DeniedForEverWithoutTimeOut", 0ms, -1, 1, false},
                      TRetryCase{"OpensAtOnce", 1000ms, 0, 1, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileStreamTest, RetryDoesNotRepeatOtherErrors) {
  const std::string path = PathOf("shared.dat");
  // The exclusive holder makes an open of path fail with 32; the missing file fails with 2.
  THalvernFileStream holder(path, fomCreate, famShareExclusive);
  for (const std::string& name : {path, PathOf("missing.dat")}) {
    int attempts = 0;
    int waits = 0;
    const uint32_t code = OpenErrorCode([&] {
      OpenFileHandleWithRetry(
          [&] {
            ++attempts;
            return std::make_unique<THalvernFileHandle>(name, fomOpenRead, famShareDenyNone);
          },
          1000ms, [&](std::chrono::milliseconds) { ++waits; });
    });
    // Unlike code 5, neither code is retried: one attempt, no pause.
    EXPECT_EQ(code, name == path ? 32u : 2u);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(waits, 0);
  }
  // The constructor with a time-out fails on the sharing violation as well.
  EXPECT_EQ(OpenErrorCode(
                [&] { THalvernFileStream stream(path, fomOpenRead, famShareDenyNone, 1000ms); }),
            32u);
}

// Real access denial needs a caller that the file's permissions apply to; the
// check runs in a child process, as user "nobody" when the tests run as root.
TEST_F(FileStreamTest, TimeOutConstructorWaitsForAFileToBecomeAccessible) {
  // The retry with real denials can only be seen by a caller that the file permissions apply to,
  // so both checks run in children that switch to user nobody.
  const std::string path = PathOf("guarded.dat");
  WriteFile("guarded.dat", "content");
  std::filesystem::permissions(FFolder, std::filesystem::perms(0755));
  // Without any permission bits user nobody cannot open the file for reading.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const auto open_with_time_out = [&](std::chrono::milliseconds time_out) {
    // time_out is captured by value, since the outer lambda's parameter ends when it returns; path
    // lives until the end of the test.
    return [&, time_out] {
      return static_cast<int>(OpenErrorCode(
          [&] { THalvernFileStream stream(path, fomOpenRead, famShareDenyNone, time_out); }));
    };
  };

  // Denied for the whole 200 ms, so the open fails with 5; the result also shows whether the user
  // switch worked.
  const int denied = RunInChild(open_with_time_out(200ms), true);
  if (denied == kChildCannotDropPrivileges) GTEST_SKIP() << "cannot switch to user nobody";
  EXPECT_EQ(denied, 5);

  // The file becomes readable while the child retries.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(DropPrivileges() ? open_with_time_out(60000ms)() : kChildUnexpectedError);
  // By now the child has been refused on its first attempts; its later ones find the file
  // readable.
  std::this_thread::sleep_for(250ms);
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 0: the child was admitted well before its 60 s time-out.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- stream operations --------------------------------------------------------------

TEST_F(FileStreamTest, ReadWriteAndSeekWorkOnTheFile) {
  THalvernFileStream stream(PathOf("file.dat"), fomCreate, famShareExclusive);
  EXPECT_EQ(stream.Write("0123456789", 10), 10);
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.Size(), 10);

  char buffer[16] = {};
  // After the write the position is 10; seeking to 2 and reading 3 bytes gives "234" and leaves
  // the position at 5.
  EXPECT_EQ(stream.Seek(2, soBeginning), 2);
  EXPECT_EQ(stream.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(stream.Seek(1, soCurrent), 6);
  // At 6 only 4 bytes are left, so a read of 16 returns 4, and the next read returns 0.
  EXPECT_EQ(stream.Read(buffer, 16), 4);  // only what is left
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(stream.Read(buffer, 16), 0);
  EXPECT_EQ(stream.Seek(-3, soEnd), 7);
  // Seeking 3 back from the end of 10 bytes gives 7, so "AB" overwrites offsets 7 and 8:
  // "0123456AB9".
  EXPECT_EQ(stream.Write("AB", 2), 2);
  // A read of zero bytes returns 0 and never touches the buffer.
  EXPECT_EQ(stream.Read(nullptr, 0), 0);
  EXPECT_EQ(ReadFile("file.dat"), "0123456AB9");
}

TEST_F(FileStreamTest, SizeIsTheFileSizeSeenByAllHandles) {
  const std::string path = PathOf("shared.dat");
  THalvernFileStream writer(path, fomCreate, famShareDenyNone);
  THalvernFileStream reader(path, fomOpenRead, famShareDenyNone);
  ASSERT_EQ(writer.Write("abcdef", 6), 6);
  // Size is taken from the file, so the reader sees what the writer wrote while its own position
  // stays 0.
  EXPECT_EQ(reader.Size(), 6);
  EXPECT_EQ(reader.Handle().FileSize(), 6);
  EXPECT_EQ(reader.Position(), 0);
}

TEST_F(FileStreamTest, SetSizeEndsTheFileAndMovesThePosition) {
  THalvernFileStream stream(PathOf("file.dat"), fomCreate, famShareExclusive);
  ASSERT_EQ(stream.Write("abcdef", 6), 6);
  stream.SetPosition(1);
  // Shrinking to 3 moves the position from 1 to the new end.
  stream.SetSize(3);
  EXPECT_EQ(stream.Size(), 3);
  EXPECT_EQ(stream.Position(), 3);
  // Growing through the handle fills the new bytes with zeros and moves the position to 5 as well.
  stream.Handle().SetFileSize(5);
  EXPECT_EQ(stream.Position(), 5);
  // The expected string is given a length of 5 because it holds zero bytes.
  EXPECT_EQ(ReadFile("file.dat"), std::string("abc\0\0", 5));
}

TEST_F(FileStreamTest, ClearAndSetEndOfFile) {
  THalvernFileStream stream(PathOf("file.dat"), fomCreate, famShareExclusive);
  ASSERT_EQ(stream.Write("0123456789", 10), 10);
  stream.SetPosition(4);
  // Ends the file at the current position 4.
  stream.SetEndOfFile();
  EXPECT_EQ(stream.Size(), 4);
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_EQ(ReadFile("file.dat"), "0123");

  // Empties the file and returns the position to 0.
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(ReadFile("file.dat"), "");
}

TEST_F(FileStreamTest, PositionsBeyondFourGigabytes) {
  // 5 << 30 = 5368709120, past the 4294967296 that 32-bit offsets can reach.
  constexpr int64_t kFarOffset = int64_t{5} << 30;
  THalvernFileStream stream(PathOf("sparse.dat"), fomCreate, famShareExclusive);
  EXPECT_EQ(stream.Seek(kFarOffset, soBeginning), kFarOffset);
  // One byte written at the far offset; the gap before it is never written.
  ASSERT_EQ(stream.Write("x", 1), 1);
  EXPECT_EQ(stream.Size(), kFarOffset + 1);
  EXPECT_EQ(stream.Seek(-1, soEnd), kFarOffset);
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

struct TOperationFailureCase {
  const char* Name;
  THalvernFileOpenMode OpenMode;
  // Each case carries its own call on the open stream.
  std::function<void(THalvernFileStream&)> Operation;
  uint32_t ErrorCode;
};

class FileStreamOperationFailureTest : public FileStreamTest,
                                       public ::testing::WithParamInterface<TOperationFailureCase> {
};

TEST_P(FileStreamOperationFailureTest, FailsWithTheMappedSystemError) {
  WriteFile("file.dat", "content");
  // Opened with the case's mode; the operation must fail on it.
  THalvernFileStream stream(PathOf("file.dat"), GetParam().OpenMode, famShareDenyNone);
  try {
    GetParam().Operation(stream);
    FAIL() << "the operation succeeded";
  } catch (const EHalvernFileHandleError& error) {
    EXPECT_EQ(error.ErrorCode(), GetParam().ErrorCode);
  }
  // The failed operation left the file's content as it was.
  EXPECT_EQ(ReadFile("file.dat"), "content");
}

// Writing or resizing a stream opened only for reading, or reading one opened only for writing,
// gives code 5; a negative size or a seek before the start gives 87.
INSTANTIATE_TEST_SUITE_P(
    FileStream, FileStreamOperationFailureTest,
    ::testing::Values(TOperationFailureCase{"WriteOnReader", fomOpenRead,
                                            [](THalvernFileStream& s) { s.Write("x", 1); }, 5},
                      TOperationFailureCase{"ReadOnWriter", fomOpenWrite,
                                            [](THalvernFileStream& s) {
                                              char c;
                                              s.Read(&c, 1);
                                            },
                                            5},
                      TOperationFailureCase{"SetSizeOnReader", fomOpenRead,
                                            [](THalvernFileStream& s) { s.SetSize(2); }, 5},
                      TOperationFailureCase{"ClearOnReader", fomOpenRead,
                                            [](THalvernFileStream& s) { s.Clear(); }, 5},
                      TOperationFailureCase{"NegativeSize", fomOpenReadWrite,
                                            [](THalvernFileStream& s) { s.SetSize(-1); }, 87},
                      TOperationFailureCase{"SeekBeforeTheStart", fomOpenReadWrite,
                                            [](THalvernFileStream& s) { s.Seek(-1, soBeginning); },
                                            87}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
