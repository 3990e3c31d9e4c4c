// The remote workspace: effective permission values, the data-format
// release check, unique names after a playback, safe document file names,
// and the workspace's stored form.
#include <gtest/gtest.h>

#include <string>

#include "RemoteWorkspaceFixture.h"
#include "data/HalvernRemoteWorkspacePolicies.h"

namespace {

// A workspace with a user, two groups the user belongs to, a folder and a
// document in it, and access entries on the document.
class RemoteWorkspaceTest : public testing::Test {
 protected:
  // Both sides of each membership are filled in: the group's Members and the user's Memberships.
  RemoteWorkspaceTest() {
    FUser = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "anna");
    FGroupA = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(),
                                                                         "Kollegium");
    FGroupB = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(),
                                                                         "Leitung");
    for (auto* group : {FGroupA, FGroupB}) {
      group->Members().Add(FUser);
      FUser->Memberships().Add(group);
    }
    THalvernDataList& folders = FWorkspace.FileSpace().Folders();
    FFolder = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(folders, "Pläne");
    FDocument = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceDocument>(FFolder->Documents(),
                                                                          "Stundenplan");
    // Read names no parent and has 1 as its default; Edit names itself as parent and defaults to
    // 9. The tests below use these defaults (1 with no file, 9 above the file space).
    FManager.Policies().Add("Read", "Lesen", "", 0, 1);
    FManager.Policies().Add("Edit", "Bearbeiten", "Edit", 0, 9);
  }

  // Gives `party` an access entry on `file`, with `value` for `policy` when not 0.
  void Grant(THalvernRemoteWorkspaceAbstractFile* file, THalvernRemoteWorkspaceParty* party,
             const std::string& policy, int32_t value) {
    // An entry is created only when the party has none, so a repeated Grant just changes the value
    // through SetValue.
    if (file->AccessOf(party) == nullptr) {
      // Any party that is not a group is treated as a user.
      if (auto* group = dynamic_cast<THalvernRemoteWorkspaceUserGroup*>(party)) {
        auto access =
            HalvernMakeDataObject<THalvernRemoteWorkspaceUserGroupAccess>(&file->UserGroupAccess());
        access->SetUserGroup(group);
        file->UserGroupAccess().Add(access.release());
      } else {
        auto access = HalvernMakeDataObject<THalvernRemoteWorkspaceUserAccess>(&file->UserAccess());
        access->SetUser(dynamic_cast<THalvernRemoteWorkspaceUser*>(party));
        file->UserAccess().Add(access.release());
      }
    }
    FManager.SetValue(party, file, policy, value);
  }

  THalvernRemoteWorkspace FWorkspace;
  // The workspace's own manager, which knows its workspace.
  THalvernRemoteWorkspacePolicyManager& FManager = FWorkspace.PolicyManager();
  THalvernRemoteWorkspaceUser* FUser;
  THalvernRemoteWorkspaceUserGroup* FGroupA;
  THalvernRemoteWorkspaceUserGroup* FGroupB;
  THalvernRemoteWorkspaceFolder* FFolder;
  THalvernRemoteWorkspaceDocument* FDocument;
};

// A user value of 0 counts as no value: the deep value is the largest of its groups' values, 5
// from {2, 5}. The user's own 3 wins even though it is below 5.
TEST_F(RemoteWorkspaceTest, AUserWithoutValueGetsTheLargestOfItsGroups) {
  ASSERT_EQ(FManager.Workspace(), &FWorkspace);
  Grant(FDocument, FUser, "Read", 0);
  Grant(FDocument, FGroupA, "Read", 2);
  Grant(FDocument, FGroupB, "Read", 5);
  EXPECT_EQ(FManager.GetValue(FUser, FDocument, "Read"), 0);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Read"), 5);

  Grant(FDocument, FUser, "Read", 3);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Read"), 3) << "the user's own value wins";
  // Only Leitung's member list is changed, and that alone drops its 5, leaving Kollegium's 2.
  FGroupB->Members().Remove(FUser);
  FManager.SetValue(FUser, FDocument, "Read", 0);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Read"), 2) << "only groups it belongs to";
}

// Read has no parent, so the folder's 4 is not inherited by the document (-1). An unknown policy
// also gives -1, and no file gives Read's default of 1.
TEST_F(RemoteWorkspaceTest, APolicyWithoutParentStopsAtTheFile) {
  Grant(FFolder, FUser, "Read", 4);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Read"), -1);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FFolder, "Read"), 4);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Unknown"), -1);
  EXPECT_EQ(FManager.GetDeepValue(FUser, nullptr, "Read"), 1) << "no file: the default";
}

// With no entries the search climbs past the file space to Edit's default of 9. Kollegium's 7 on
// the folder reaches the document, and anna gets it through her membership; Leitung still gets 9.
TEST_F(RemoteWorkspaceTest, APolicyNamingItselfAsParentInheritsAndEndsAtTheDefault) {
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Edit"), 9) << "above the file space";
  Grant(FFolder, FGroupA, "Edit", 7);
  EXPECT_EQ(FManager.GetDeepValue(FUser, FDocument, "Edit"), 7) << "from the enclosing folder";
  EXPECT_EQ(FManager.GetDeepValue(FGroupA, FDocument, "Edit"), 7);
  EXPECT_EQ(FManager.GetDeepValue(FGroupB, FDocument, "Edit"), 9);
}

// After disabling, the user's own 3 no longer counts and GetValue returns 0.
TEST_F(RemoteWorkspaceTest, ADisabledUserHasNoValueOfItsOwn) {
  Grant(FDocument, FUser, "Read", 3);
  FUser->SetEnabled(false);
  EXPECT_EQ(FManager.GetValue(FUser, FDocument, "Read"), 0);
}

struct TReleaseCase {
  const char* Release;
  bool Accepted;
};

class DataformatRelease : public testing::TestWithParam<TReleaseCase> {};

TEST_P(DataformatRelease, NewerReleasesAreRefusedWithTheUpdateMessage) {
  const std::string release = GetParam().Release;
  if (GetParam().Accepted) {
    EXPECT_NO_THROW(HalvernCheckDataformatRelease(release));
    return;
  }
  // If the call does not throw, ADD_FAILURE marks the case; an exception of another type is not
  // caught and fails the test.
  try {
    HalvernCheckDataformatRelease(release);
    ADD_FAILURE() << release << " accepted";
  } catch (const EDataFormatError& e) {
    EXPECT_EQ(std::string(e.what()), "Neues Datenformat \"" + release +
                                         "\" erkannt, aber diese Ferulan Version erwartet "
                                         "Datenformat \"6.0.173\". Bitte updaten Sie Ferulan.");
  }
}

INSTANTIATE_TEST_SUITE_P(RemoteWorkspace, DataformatRelease,
                         testing::Values(TReleaseCase{"6.0.174", false}, TReleaseCase{"6.1", false},
                                         TReleaseCase{"6.0.173.1", false},
                                         TReleaseCase{"6.0.173", true},
                                         TReleaseCase{"6.0.172", true}, TReleaseCase{"6.0", true},
                                         TReleaseCase{"", true}, TReleaseCase{"x.y", true}));

// The password must not appear as plain text in the bytes. ValidateUser accepts "ANNA" for "anna"
// but rejects "Geheim" for "geheim".
TEST_F(RemoteWorkspaceTest, TheStoredFormReadsBackAndANewerReleaseIsRefused) {
  Grant(FDocument, FGroupA, "Read", 2);
  FUser->SetPassword("geheim");
  FUser->SetLastName("Berger");
  FUser->SetEMail("anna@schule.example");
  FDocument->SetFilePrefix("plan");
  FDocument->SetFileExtension("fpl");
  const std::string bytes = Binary(FWorkspace);
  EXPECT_EQ(bytes.find("geheim"), std::string::npos);

  THalvernRemoteWorkspace copy;
  LoadBinary(copy, bytes);
  EXPECT_EQ(Binary(copy), bytes);
  EXPECT_TRUE(copy.ValidateUser("ANNA", "geheim"));
  EXPECT_FALSE(copy.ValidateUser("anna", "Geheim"));
  EXPECT_EQ(copy.DataformatVersion(), "6.0.173");
  EXPECT_EQ(copy.FindUser("anna")->LastName(), "Berger");
  EXPECT_EQ(copy.FindUser("anna")->EMail(), "anna@schule.example");

  // The release is written as UTF-16 code units.
  const std::string ours(
      "6\0.\0"
      "0\0.\0"
      "1\0"
      "7\0"
      "3\0",
      14);
  // ours is 14 bytes, seven UTF-16 code units. The literal is split so that a digit after \0 is
  // not read as part of an octal escape, and the explicit length keeps the embedded zeros.
  std::string newer = bytes;
  const size_t at = newer.find(ours);
  ASSERT_NE(at, std::string::npos);
  // Byte 12 is the low byte of the seventh code unit, the final '3', so the release becomes
  // 6.0.174, which must be refused.
  newer[at + 12] = '4';
  THalvernRemoteWorkspace refusing;
  EXPECT_THROW(LoadBinary(refusing, newer), EDataFormatError);
}

TEST_F(RemoteWorkspaceTest, AFilePrefixOrExtensionThatLeavesTheFolderIsRefused) {
  // Parent references and both kinds of slash are refused, in the prefix and in the extension.
  for (const char* bad : {"../x", "a/b", "a\\b", ".."}) {
    EXPECT_THROW(FDocument->SetFilePrefix(bad), EHalvernException) << bad;
    EXPECT_THROW(FDocument->SetFileExtension(bad), EHalvernException) << bad;
  }
  FWorkspace.SetRootFolder("/srv/plans");
  FDocument->SetFilePrefix("plan");
  FDocument->SetFileExtension("fpl");
  // The expected name skips the first character of the ID text and takes the 36 that follow, e.g.
  // "/srv/plans/plan-" + 36 characters + ".fpl".
  std::string id = FDocument->ID().ToString();
  EXPECT_EQ(FDocument->FileName(), "/srv/plans/plan-" + id.substr(1, 36) + ".fpl");
}

// "PLÄNE" clashes with "Pläne", even across the umlaut's case. Once the folder is flagged removed
// the name is free again, and a user validated against itself is no clash.
TEST_F(RemoteWorkspaceTest, NamesAreUniqueIgnoringCaseExceptForRemovedFiles) {
  THalvernRemoteWorkspaceFolderList& folders = FWorkspace.FileSpace().Folders();
  EXPECT_FALSE(folders.Validate(nullptr, "PLÄNE"));
  FFolder->SetRemoved(true);
  EXPECT_TRUE(folders.Validate(nullptr, "pläne"));
  EXPECT_FALSE(FWorkspace.Users().Validate(nullptr, "ANNA"));
  EXPECT_TRUE(FWorkspace.Users().Validate(FUser, "anna")) << "itself";
}

// "Anna" added in other clashes with the existing "anna". Playback must report the conflict and
// leave FWorkspace byte for byte as it was.
TEST_F(RemoteWorkspaceTest, APlaybackThatDuplicatesANameIsAConflictAndUndone) {
  THalvernRemoteWorkspace other;
  LoadBinary(other, Binary(FWorkspace));
  other.ChangeLog().Activate();
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(other.Users(), "Anna");
  const std::string before = Binary(FWorkspace);

  EXPECT_EQ(PlaybackConflict(other.ChangeLog(), FWorkspace),
            "Der Name \"Anna\" ist bereits vorhanden");
  EXPECT_EQ(Binary(FWorkspace), before);
}

}  // namespace
