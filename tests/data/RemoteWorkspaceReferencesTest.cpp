// References between workspace objects: what goes when a tenant, user or
// group is freed (and what must not go when the whole workspace is cleared,
// loaded or destroyed), and copying a group's references.
#include <gtest/gtest.h>

#include <string>

#include "RemoteWorkspaceFixture.h"
#include "data/HalvernDataChangeLog.h"

namespace {

// Fixture for the reference tests: tests that call GrantEverywhere can then loop over Files and
// check the same four files after each removal.
class RemoteWorkspaceReferences : public RemoteWorkspaceFixture {
 protected:
  // Entries for anna, ben, Kollegium and Leitung on the file space, the
  // document in "Pläne", the nested folder and its document.
  void GrantEverywhere() {
    // Each element is cast to the common base because a braced list needs one element type, and
    // the file space, documents and folder differ in type. The distinct values (anna 2, ben 1,
    // Kollegium 3, Leitung 4) give every party its own entry on every file.
    for (THalvernRemoteWorkspaceAbstractFile* file :
         {static_cast<THalvernRemoteWorkspaceAbstractFile*>(&FWorkspace.FileSpace()),
          static_cast<THalvernRemoteWorkspaceAbstractFile*>(FPlan),
          static_cast<THalvernRemoteWorkspaceAbstractFile*>(FArchiv),
          static_cast<THalvernRemoteWorkspaceAbstractFile*>(FAlt)}) {
      Files.push_back(file);
      GrantUser(*file, FAnna, "ferulan.Read", 2);
      GrantUser(*file, FBen, "ferulan.Read", 1);
      GrantGroup(*file, FKollegium, "ferulan.Read", 3);
      GrantGroup(*file, FLeitung, "ferulan.Read", 4);
    }
  }

  // Filled only by GrantEverywhere, so in a test that does not call it the loops over Files check
  // nothing.
  std::vector<THalvernRemoteWorkspaceAbstractFile*> Files;
};

// The ID is read before Remove, and FAnna is not used after the removal.
TEST_F(RemoteWorkspaceReferences, AFreedUserLeavesItsGroupsAndLosesEveryAccessEntry) {
  GrantEverywhere();
  const TGUID anna = FAnna->ID();
  FWorkspace.Users().Remove(FAnna);

  EXPECT_FALSE(FKollegium->Members().Contains(anna));
  // Both groups are expected to end up empty, so the fixture's only member of each must have been
  // anna.
  EXPECT_TRUE(FKollegium->Members().IsEmpty());
  EXPECT_TRUE(FLeitung->Members().IsEmpty());
  for (THalvernRemoteWorkspaceAbstractFile* file : Files) {
    SCOPED_TRACE(file->DisplayName());
    // Of the two user entries per file, only ben's may remain; the two group entries are not
    // touched by removing a user.
    ASSERT_EQ(file->UserAccess().Count(), 1);
    EXPECT_EQ(file->UserAccess().Item(0)->User(), FBen);
    EXPECT_EQ(file->UserGroupAccess().Count(), 2) << "group entries stay";
  }
}

// Mirror of the user case: freeing Kollegium must drop it from anna's memberships and drop its
// entry on each file, leaving Leitung's.
TEST_F(RemoteWorkspaceReferences, AFreedGroupLeavesItsUsersAndLosesEveryAccessEntry) {
  GrantEverywhere();
  FWorkspace.UserGroups().Remove(FKollegium);

  // anna was in both groups, so exactly one membership, Leitung, must be left.
  ASSERT_EQ(FAnna->Memberships().Count(), 1);
  EXPECT_EQ(FAnna->Memberships().Item(0), FLeitung);
  for (THalvernRemoteWorkspaceAbstractFile* file : Files) {
    SCOPED_TRACE(file->DisplayName());
    ASSERT_EQ(file->UserGroupAccess().Count(), 1);
    EXPECT_EQ(file->UserGroupAccess().Item(0)->UserGroup(), FLeitung);
    EXPECT_EQ(file->UserAccess().Count(), 2) << "user entries stay";
  }
}

// ben and Leitung are moved to a second tenant first, so they show what removing FTenant must
// leave alone: their tenant and ben's admin flag.
TEST_F(RemoteWorkspaceReferences, AFreedTenantIsTakenFromUsersGroupsAndTopLevelFolders) {
  auto* other =
      HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceTenant>(FWorkspace.Tenants(), "Schule B");
  FBen->SetTenant(other);
  FBen->SetAdmin(true);
  FLeitung->SetTenant(other);
  FWorkspace.Tenants().Remove(FTenant);

  EXPECT_EQ(FAnna->Tenant(), nullptr);
  // Removing the tenant also clears anna's admin flag, while ben, whose tenant stays, keeps his.
  EXPECT_FALSE(FAnna->Admin()) << "an administrator of the tenant, not of the installation";
  EXPECT_EQ(FKollegium->Tenant(), nullptr);
  EXPECT_EQ(FPlaene->Tenant(), nullptr);
  // FArchiv lies inside FPlaene, so only the top-level folder's tenant is cleared.
  EXPECT_NE(FArchiv->Tenant(), nullptr) << "deeper folders are not visited";
  EXPECT_EQ(FBen->Tenant(), other);
  EXPECT_TRUE(FBen->Admin());
  EXPECT_EQ(FLeitung->Tenant(), other);
}

TEST_F(RemoteWorkspaceReferences, ClearingLoadingAndDestroyingTheWorkspaceKeepTheFileSpace) {
  GrantEverywhere();
  FWorkspace.ChangeLog().Activate();
  // The snapshot is taken with the log already active, so the load below runs while recording is
  // on.
  const std::string bytes = Binary(FWorkspace);

  // Loading clears the parties first; the file space read next must keep
  // every entry, and nothing may be recorded.
  LoadBinary(FWorkspace, bytes);
  // An identical byte image shows that the load, though it clears the users and groups first, kept
  // every access entry on the file space.
  EXPECT_TRUE(Binary(FWorkspace) == bytes);
  EXPECT_TRUE(FWorkspace.ChangeLog().IsEmpty());

  FWorkspace.Clear();
  EXPECT_TRUE(FWorkspace.Users().IsEmpty());
  // 2 means anna's and ben's entries on the file space survive even though the users list is now
  // empty.
  EXPECT_EQ(FWorkspace.FileSpace().UserAccess().Count(), 2) << "the file space is kept";
  EXPECT_EQ(FWorkspace.FileSpace().UserGroupAccess().Count(), 2);
  // Clear may record operations, but each one must be a release of a user, group or tenant and
  // never a change to a file.
  for (int32_t i = 0; i < FWorkspace.ChangeLog().OperationCount(); ++i) {
    EXPECT_EQ(FWorkspace.ChangeLog().GetOperation(i).Kind(), okRelease) << "only the parties";
  }

  // A second workspace loaded with recording active and then destroyed, so that the destructor
  // runs over the same mix of parties and file space.
  auto populated = std::make_unique<THalvernRemoteWorkspace>();
  populated->ChangeLog().Activate();
  LoadBinary(*populated, bytes);
  populated.reset();  // under ASan: nothing freed twice, no dangling file space
}

// other is loaded from FWorkspace's bytes so its objects carry the same IDs, and its log is
// activated only after the load so that it records only the removal of anna.
TEST_F(RemoteWorkspaceReferences, AUserFreedByAPlaybackIsTakenOutOnTheReceivingSideToo) {
  GrantEverywhere();
  THalvernRemoteWorkspace other;
  LoadBinary(other, Binary(FWorkspace));
  other.ChangeLog().Activate();
  other.Users().Remove(other.Users().Find("anna"));

  other.ChangeLog().Playback(FWorkspace);
  EXPECT_EQ(FWorkspace.Users().Find("anna"), nullptr);
  THalvernRemoteWorkspaceUserGroup* kollegium = FWorkspace.UserGroups().Find("Kollegium");
  EXPECT_TRUE(kollegium->Members().IsEmpty());
  for (THalvernRemoteWorkspaceAbstractFile* file : Files) {
    // Each file is looked up by ID in FWorkspace's registry; dynamic_cast yields null if the ID is
    // missing or names no file, which the assertion catches.
    auto* received = dynamic_cast<THalvernRemoteWorkspaceAbstractFile*>(
        FWorkspace.ObjectRegistry().GetObject(file->ID()));
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->UserAccess().Count(), 1);
    // ben is recognised by name, so the check depends only on which user is left and not on the
    // pointer.
    EXPECT_EQ(received->UserAccess().Item(0)->User()->Name(), "ben");
  }
}

// Setup: Kollegium has Read 2 on the file space and Write 3 plus Read 1 on FAlt; Leitung has Write
// 5 on FAlt; FPlan has no group entry.
TEST_F(RemoteWorkspaceReferences, ACopiedGroupGetsTheMembersAndEntriesOfItsSource) {
  GrantGroup(FWorkspace.FileSpace(), FKollegium, "ferulan.Read", 2);
  GrantGroup(*FAlt, FKollegium, "ferulan.Write", 3);
  GrantGroup(*FAlt, FKollegium, "ferulan.Read", 1);
  GrantGroup(*FAlt, FLeitung, "ferulan.Write", 5);
  auto* copy =
      HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(), "Kopie");

  // Copies Kollegium's members and its access entries onto the empty group "Kopie".
  copy->CopyReferences(*FKollegium);

  EXPECT_TRUE(FAnna->Memberships().Contains(copy));
  EXPECT_TRUE(copy->Members().Contains(FAnna));
  EXPECT_FALSE(FBen->Memberships().Contains(copy));
  // Only anna is a member of Kollegium, so the copy gets exactly one member, and ben stays out.
  EXPECT_EQ(copy->Members().Count(), 1);
  EXPECT_EQ(FPlan->UserGroupAccess().Count(), 0) << "no entry where the source has none";
  ASSERT_TRUE(FWorkspace.FileSpace().UserGroupAccess().Contains(copy));
  EXPECT_EQ(FWorkspace.FileSpace().UserGroupAccess().Find(copy)->Find("ferulan.Read")->Value(), 2);

  // 3 = Kollegium, Leitung and the new copy; Leitung's own entry is not duplicated.
  ASSERT_EQ(FAlt->UserGroupAccess().Count(), 3);
  THalvernRemoteWorkspaceAccess* entry = FAlt->UserGroupAccess().Find(copy);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->Permissions().Count(), 2);
  EXPECT_EQ(entry->Find("ferulan.Write")->Value(), 3);
  EXPECT_EQ(entry->Find("ferulan.Read")->Value(), 1);
  THalvernRemoteWorkspaceAccess* source = FAlt->UserGroupAccess().Find(FKollegium);
  // Different permission objects with equal values show that the permissions were duplicated
  // rather than shared.
  EXPECT_NE(entry->Find("ferulan.Write"), source->Find("ferulan.Write")) << "copies";
  EXPECT_EQ(source->Permissions().Count(), 2) << "the source keeps its own";
}

}  // namespace
