// ferulan-config on a file that its user may not read: the file may be
// sound, so `set` never advises --replace-broken for it and never replaces
// it, and every command says who may read it. The program runs as a user
// the file's mode shuts out: as root through setpriv as nobody, otherwise as
// the owner of a file of mode 0000.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConfigToolTestSupport.h"
#include "configtool/ConfigCheck.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

bool IsRoot() {
  return geteuid() == 0;
}

// `set` with and without --replace-broken: neither may replace a file that
// its user cannot read.
const std::vector<std::vector<std::string>> kSetCommands = {
    {"set", "ServerAddress=neu.example"}, {"set", "--replace-broken", "ServerAddress=neu.example"}};

// Checks that a `set` shut out of the file failed with an error that begins
// with `denied`, goes on with `root_readers` when run as root, and never
// advises --replace-broken.
void ExpectDeniedWithoutReplaceAdvice(const TRun& run, const std::string& denied,
                                      const std::string& root_readers) {
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(run.Err.starts_with(denied)) << run.Err;
  if (IsRoot()) {
    EXPECT_TRUE(Contains(run.Err, denied + root_readers)) << run.Err;
  }
  EXPECT_FALSE(Contains(run.Err, "--replace-broken")) << run.Err;
}

class ConfigToolAccessTest : public ConfigToolTest {
 protected:
  ConfigToolAccessTest() {
    // nobody may walk to the file, and only the file's mode stops it.
    for (const fs::path& folder :
         {FFolders.Path(), FFolders.Path() / "Quelmar Systems", FFolders.ConfigurationFolder()}) {
      chmod(folder.c_str(), 0711);
    }
  }
  ~ConfigToolAccessTest() override {
    chmod(FFolders.ConfigurationFolder().c_str(), 0700);
    chmod(ConfigFile().c_str(), 0600);
  }

  // Makes the file unreadable for the user RunShutOut runs the program as.
  void ShutOutOfTheFile() {
    if (IsRoot()) {
      ASSERT_EQ(chown(ConfigFile().c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(ConfigFile().c_str(), 0640), 0);
    } else {
      ASSERT_EQ(chmod(ConfigFile().c_str(), 0000), 0);
    }
  }

  void ShutOutOfTheFolder() {
    ASSERT_EQ(chmod(FFolders.ConfigurationFolder().c_str(), IsRoot() ? 0700 : 0000), 0);
  }

  // The file's bytes, read whatever its mode (the owner gives itself the
  // right to read for the moment).
  std::string TextOfTheFile() const {
    struct stat status {};
    stat(ConfigFile().c_str(), &status);
    chmod(ConfigFile().c_str(), 0600);
    const std::string text = ReadFileText(ConfigFile());
    chmod(ConfigFile().c_str(), status.st_mode & 07777);
    return text;
  }

  static TRun RunShutOut(const std::vector<std::string>& arguments) {
    const std::string runner =
        IsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return RunProgram(arguments, "", runner);
  }
};

TEST_F(ConfigToolAccessTest, SetOnAFileItMayNotReadSaysWhoMayAndNeverReplacesIt) {
  const std::string sound = ReadFileText(ConfigFile());
  ShutOutOfTheFile();
  const std::string denied =
      ConfigFile() + ": cannot be read: permission denied; it is readable by ";
  const std::string as_root = "root and group root (owner root, group root, mode 0640)\n";
  for (const std::vector<std::string>& arguments : kSetCommands) {
    SCOPED_TRACE(arguments[1]);
    const TRun run = RunShutOut(arguments);
    ExpectDeniedWithoutReplaceAdvice(run, denied, as_root);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(run.Err.ends_with(
        "ferulan-config: nothing was saved; run ferulan-config as a user who may read the file\n"))
        << run.Err;
    EXPECT_FALSE(Contains(run.Out + run.Err, "kept the file")) << run.Err;
    EXPECT_EQ(TextOfTheFile(), sound);
    EXPECT_FALSE(fs::exists(ConfigFile() + ".bak"));
  }

  const TRun shown = RunShutOut({"show"});
  EXPECT_EQ(shown.Code, 1);
  EXPECT_EQ(shown.Out, "");
  EXPECT_TRUE(shown.Err.starts_with(denied)) << shown.Err;
  EXPECT_FALSE(Contains(shown.Err, "'ferulan-config check'")) << shown.Err;

  const TRun checked = RunShutOut({"check"});
  EXPECT_EQ(checked.Code, 1);
  EXPECT_TRUE(checked.Out.starts_with(ConfigFile() + ": error: cannot be read: permission denied; "
                                                     "it is readable by "))
      << checked.Out;
}

TEST_F(ConfigToolAccessTest, AFolderItMayNotEnterIsNamedWithWhoMay) {
  ShutOutOfTheFolder();
  const std::string folder = FFolders.ConfigurationFolder().string();
  const std::string denied = ConfigFile() + ": cannot be read: permission denied; the folder \"" +
                             folder + "\" on its way can be entered by ";
  for (const std::vector<std::string>& arguments : kSetCommands) {
    SCOPED_TRACE(arguments[1]);
    ExpectDeniedWithoutReplaceAdvice(RunShutOut(arguments), denied,
                                     "root (owner root, group root, mode 0700)\n");
  }
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(ReadFileText(ConfigFile()), SoundFileText());
}

TEST_F(ConfigToolAccessTest, WhoMayReadAFileFollowsItsOwnerGroupAndMode) {
  if (!IsRoot()) GTEST_SKIP() << "only root may give a file to another owner";
  const struct {
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    std::string Readers;
  } cases[] = {
      {0, 0, 0640, "root and group root (owner root, group root, mode 0640)"},
      {0, 0, 0600, "root (owner root, group root, mode 0600)"},
      {0, 0, 0000, "root (owner root, group root, mode 0000)"},
      {0, kNoGroup, 0440, "root and group nogroup (owner root, group nogroup, mode 0440)"},
      {kNobody, kNoGroup, 0640,
       "nobody, group nogroup and root (owner nobody, group nogroup, mode 0640)"},
      {kNobody, kNoGroup, 0400, "nobody and root (owner nobody, group nogroup, mode 0400)"},
      {kNobody, kNoGroup, 0040, "group nogroup and root (owner nobody, group nogroup, mode 0040)"},
      {kNobody, 0, 0604, "nobody and every user (owner nobody, group root, mode 0604)"},
      {4321, 4321, 0640, "4321, group 4321 and root (owner 4321, group 4321, mode 0640)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Readers);
    ASSERT_EQ(chown(ConfigFile().c_str(), c.Owner, c.Group), 0);
    ASSERT_EQ(chmod(ConfigFile().c_str(), c.Mode), 0);
    EXPECT_EQ(PermissionDeniedText(ConfigFile()),
              "cannot be read: permission denied; it is readable by " + c.Readers);
  }
}

}  // namespace
