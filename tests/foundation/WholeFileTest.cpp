// Reading a file whole and replacing it whole: every byte read, the errno
// values of the failures, and a replacement that keeps or sets the file's
// mode, follows a symbolic link, leaves no temporary file behind and, when
// it fails, leaves the old content in place.
#include "foundation/HalvernWholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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
