// The hand-driven client: two shells against one reference server store,
// load, edit and synchronise a plan, meet a conflict, and survive bad input.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "server/RefClientShell.h"
#include "support/SampleSyncServer.h"

namespace {

// The file GUID the first shell stores its plan under and the second shell loads, so both shells
// of the first test meet on one stored plan.
constexpr const char* kFile = "{0B1C2D3E-4F50-4617-8A9B-ACBDCEDFE0F1}";

class RefClientShellTest : public testing::Test {
 protected:
  // Each shell gets its own settings but the port of the one shared server, so every shell in a
  // test talks to the same store. The password matches the one the fixture registers for both user
  // names.
  std::unique_ptr<TRefClientShell> NewShell(const std::string& user) {
    TRefClientShell::TSettings settings;
    settings.Port = FServer.Port();
    settings.UserName = user;
    settings.Password = "demo";
    return std::make_unique<TRefClientShell>(settings);
  }

  // One server per test, constructed with the two user/password pairs that NewShell logs in with;
  // a name outside this list would not match a registered user.
  TSampleSyncServer FServer{{{"anna", "demo"}, {"ben", "demo"}}};
};

// What the shell writes for one command line.
std::string Say(TRefClientShell& shell, const std::string& line) {
  std::ostringstream out;
  // EXPECT_TRUE because Execute returns false only for a line that ends the shell ("quit" in the
  // second test); every other command, even a failing one, must keep it running.
  EXPECT_TRUE(shell.Execute(line, out)) << line;
  return out.str();
}

TEST_F(RefClientShellTest, EditsOfOneShellReachTheOtherAndASecondEditOfOneRoomConflicts) {
  auto anna = NewShell("anna");
  auto ben = NewShell("ben");
  // Before any store or load the shell has no file, so sync has nothing to send and says so.
  EXPECT_EQ(Say(*anna, "sync"), "offline: nothing sent (load or store first)\n");
  EXPECT_EQ(Say(*anna, "add Raum 101"), "added room 1\n");
  EXPECT_EQ(Say(*anna, "add Turnhalle"), "added room 2\n");
  EXPECT_EQ(Say(*anna, std::string("store ") + kFile), std::string("stored ") + kFile + "\n");
  EXPECT_EQ(
      Say(*ben, std::string("load ") + kFile),
      std::string("loaded ") + kFile + "\n1. Raum 101 (version 0)\n2. Turnhalle (version 0)\n");

  EXPECT_EQ(Say(*anna, "rename 1 Raum 102"), "renamed room 1\n");
  EXPECT_EQ(Say(*anna, "status"),
            std::string("online, file ") + kFile + ", 1 edit(s) not yet sent\n");
  EXPECT_EQ(Say(*anna, "sync"), "sent; nothing new from the others\n");
  EXPECT_EQ(Say(*ben, "sync"),
            "new data from the others\n1. Raum 102 (version 1)\n2. Turnhalle (version 0)\n");

  // The second shell's room 2 is still at version 0 from its load; the first shell's sync lifts
  // the room to version 1, so the second shell's edit of the same room no longer fits.
  EXPECT_EQ(Say(*anna, "rename 2 Halle A"), "renamed room 2\n");
  EXPECT_EQ(Say(*ben, "rename 2 Halle B"), "renamed room 2\n");
  EXPECT_EQ(Say(*anna, "sync"), "sent; nothing new from the others\n");
  const std::string conflict = Say(*ben, "sync");
  // The answer must begin with "conflict: " and quote the user whose edit reached the server
  // first.
  EXPECT_EQ(conflict.rfind("conflict: ", 0), 0u) << conflict;
  EXPECT_NE(conflict.find("\"anna\""), std::string::npos) << conflict;
}

TEST_F(RefClientShellTest, BadInputIsReportedAndTheShellGoesOn) {
  auto shell = NewShell("anna");
  Say(*shell, "add Raum 101");
  const char* const bad[] = {
      "frobnicate", "rename 7 X", "rename 1",        "rename x X",
      "delete 0",   "add",        "load not-a-guid", "load {00000000-0000-0000-0000-00000000000A}"};
  for (const char* line : bad) {
    EXPECT_EQ(Say(*shell, line).rfind("error: ", 0), 0u) << line;
  }
  // Nothing of that changed the plan, and the shell still works.
  EXPECT_EQ(Say(*shell, "rooms"), "1. Raum 101 (version 0)\n");
  EXPECT_EQ(Say(*shell, "delete 1"), "deleted room 1\n");
  EXPECT_EQ(Say(*shell, "rooms"), "no rooms\n");
  std::ostringstream out;
  // "quit" is the one command that makes Execute return false, which ends the shell's loop.
  EXPECT_FALSE(shell->Execute("quit", out));
}

}  // namespace
