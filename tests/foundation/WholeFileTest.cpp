// Reading a file whole and replacing it whole: every byte read, the errno
// values of the failures, and a replacement that keeps or sets the file's
// mode, owner and group, follows a symbolic link, leaves no temporary file
// behind and, when it fails, leaves the old content in place.
#include "foundation/HalvernWholeFile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const std::error_code kNoError;

mode_t FileMode(const std::string& file_name) {
  struct stat status {};
  stat(file_name.c_str(), &status);
  return status.st_mode & 07777;
}

std::vector<std::string> FileNamesIn(const TTempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Owner, group and permission bits of a file.
struct TOwnership {
  uid_t Uid;
  gid_t Gid;
  mode_t Mode;
  friend bool operator==(const TOwnership&, const TOwnership&) = default;
};

void PrintTo(const TOwnership& ownership, std::ostream* os) {
  *os << ownership.Uid << ":" << ownership.Gid << " mode " << std::oct << ownership.Mode
      << std::dec;
}

TOwnership OwnershipOf(const std::string& file_name) {
  struct stat status {};
  stat(file_name.c_str(), &status);
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// Sets the umask while it lives.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : FOld(umask(mask)) {}
  ~TUmask() { umask(FOld); }

 private:
  mode_t FOld;
};

// Bytes of every value and more than one read buffer long.
std::string LongBinaryContent() {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

// --- reading -------------------------------------------------------------------

TEST(WholeFileRead, ReadsEveryByteAndReplacesWhatTheStringHeld) {
  TTempFolder folder;
  const std::string content = LongBinaryContent();
  WriteFileText(folder.File("data.bin"), content);
  std::string bytes = "left over";
  EXPECT_EQ(ReadWholeFile(folder.File("data.bin"), bytes), kNoError);
  EXPECT_EQ(bytes, content);

  WriteFileText(folder.File("empty.bin"), "");
  EXPECT_EQ(ReadWholeFile(folder.File("empty.bin"), bytes), kNoError);
  EXPECT_EQ(bytes, "");
}

TEST(WholeFileRead, AMissingFileOrAFolderGivesItsErrno) {
  TTempFolder folder;
  std::string bytes;
  EXPECT_EQ(ReadWholeFile(folder.File("missing.txt"), bytes), std::errc::no_such_file_or_directory);
  EXPECT_EQ(ReadWholeFile(folder.File("missing/file.txt"), bytes),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(ReadWholeFile(folder.Path().string(), bytes), std::errc::is_a_directory);
}

// --- replacing -----------------------------------------------------------------

TEST(WholeFileReplace, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  TTempFolder folder;
  const std::string file_name = folder.File("store.xml");
  WriteFileText(file_name, "a longer old content that must not survive in part");
  EXPECT_EQ(ReplaceWholeFile(file_name, "new", 0600), kNoError);
  EXPECT_EQ(ReadFileText(file_name), "new");

  const std::string content = LongBinaryContent();
  EXPECT_EQ(ReplaceWholeFile(file_name, content, 0600), kNoError);
  EXPECT_EQ(ReadFileText(file_name), content);
  EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>{"store.xml"});
}

TEST(WholeFileReplace, AnExistingFileKeepsItsModeWhateverModeIsAsked) {
  TTempFolder folder;
  const std::string file_name = folder.File("shared.xml");
  WriteFileText(file_name, "old");
  ASSERT_EQ(chmod(file_name.c_str(), 0604), 0);
  EXPECT_EQ(ReplaceWholeFile(file_name, "new", 0600), kNoError);
  EXPECT_EQ(FileMode(file_name), 0604u);
}

TEST(WholeFileReplace, RootKeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TTempFolder folder;
  const std::string file_name = folder.File("config.xml");
  const TOwnership cases[] = {{65534, 65534, 0600}, {1234, 4321, 0640}, {0, 4321, 0660}};
  for (const TOwnership& old : cases) {
    WriteFileText(file_name, "old");
    ASSERT_EQ(chown(file_name.c_str(), old.Uid, old.Gid), 0);
    ASSERT_EQ(chmod(file_name.c_str(), old.Mode), 0);
    EXPECT_EQ(ReplaceWholeFile(file_name, "new", 0600), kNoError);
    EXPECT_EQ(OwnershipOf(file_name), old);
    EXPECT_EQ(ReadFileText(file_name), "new");
  }
}

// A user other than root, for the test below: as root the test acts as
// "nobody" (65534) with one extra group in a child process; any other user
// acts as itself with a group of its own besides the primary one.
struct TPlainUser {
  uid_t Uid;
  gid_t PrimaryGroup;
  gid_t OtherGroup;
  // A group the user is not in; only root can give a file such a group.
  std::optional<gid_t> ForeignGroup;
};

std::optional<TPlainUser> PlainUser() {
  if (geteuid() == 0) return TPlainUser{65534, 65534, 4242, 4343};
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
  groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  for (const gid_t group : groups) {
    if (group != getegid()) return TPlainUser{geteuid(), getegid(), group, std::nullopt};
  }
  return std::nullopt;
}

// Replaces the file as `user` in a child process; the result is the errno
// value of the replacement (0 on success).
int ReplaceAs(const TPlainUser& user, const std::string& file_name) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      const gid_t groups[] = {user.PrimaryGroup, user.OtherGroup};
      if (setgroups(2, groups) != 0 || setgid(user.PrimaryGroup) != 0 || setuid(user.Uid) != 0) {
        _exit(126);
      }
    }
    _exit(ReplaceWholeFile(file_name, "new", 0600).value());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(WholeFileReplace, AnotherUserKeepsTheModeAndTheGroupWhenItIsOneOfTheirs) {
  const std::optional<TPlainUser> user = PlainUser();
  if (!user) GTEST_SKIP() << "the user has no group besides the primary one";
  TTempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);  // for the user root acts as
  struct TCase {
    gid_t OldGroup;
    mode_t OldMode;
    gid_t ExpectedGroup;
  };
  std::vector<TCase> cases = {{user->OtherGroup, 0640, user->OtherGroup},
                              {user->PrimaryGroup, 0604, user->PrimaryGroup}};
  if (user->ForeignGroup) cases.push_back({*user->ForeignGroup, 0644, user->PrimaryGroup});
  const std::string file_name = folder.File("config.xml");
  for (const TCase& c : cases) {
    WriteFileText(file_name, "old");
    ASSERT_EQ(chown(file_name.c_str(), user->Uid, c.OldGroup), 0);
    ASSERT_EQ(chmod(file_name.c_str(), c.OldMode), 0);
    EXPECT_EQ(ReplaceAs(*user, file_name), 0) << "group " << c.OldGroup;
    EXPECT_EQ(OwnershipOf(file_name), (TOwnership{user->Uid, c.ExpectedGroup, c.OldMode}));
    EXPECT_EQ(ReadFileText(file_name), "new");
  }
}

TEST(WholeFileReplace, ANewFileGetsTheAskedModeMinusTheUmask) {
  TTempFolder folder;
  const TUmask mask(027);
  EXPECT_EQ(ReplaceWholeFile(folder.File("plain.xml"), "x", 0666), kNoError);
  EXPECT_EQ(ReplaceWholeFile(folder.File("secret.xml"), "x", 0600), kNoError);
  EXPECT_EQ(FileMode(folder.File("plain.xml")), 0640u);
  EXPECT_EQ(FileMode(folder.File("secret.xml")), 0600u);
  EXPECT_EQ(ReadFileText(folder.File("plain.xml")), "x");
}

TEST(WholeFileReplace, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  TTempFolder folder;
  const std::string target = folder.File("target.xml");
  const std::string link = folder.File("link.xml");
  WriteFileText(target, "old");
  fs::create_symlink("target.xml", link);  // relative to the link's folder
  EXPECT_EQ(ReplaceWholeFile(link, "new", 0600), kNoError);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileText(target), "new");
}

TEST(WholeFileReplace, AFailedWriteLeavesTheOldContentAndNoTemporaryFile) {
  TTempFolder folder;
  const std::string file_name = folder.File("store.xml");
  WriteFileText(file_name, "old content");
  {
    const TFileSizeLimit limit(1024);
    EXPECT_EQ(ReplaceWholeFile(file_name, std::string(4096, 'x'), 0600), std::errc::file_too_large);
  }
  EXPECT_EQ(ReadFileText(file_name), "old content");
  EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>{"store.xml"});
}

TEST(WholeFileReplace, AMissingFolderOrAFolderInPlaceOfTheFileGivesItsErrno) {
  TTempFolder folder;
  EXPECT_EQ(ReplaceWholeFile(folder.File("missing/store.xml"), "x", 0600),
            std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(folder.File("missing")));

  fs::create_directory(folder.File("store.xml"));
  EXPECT_EQ(ReplaceWholeFile(folder.File("store.xml"), "x", 0600), std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(folder.File("store.xml")));
  EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>{"store.xml"});
}

}  // namespace
