// The workspace's typed lists: lookups by name, file name, ID, user, group
// and policy, and the derived properties that walk the owners up.
#include <gtest/gtest.h>

#include <string>

#include "RemoteWorkspaceFixture.h"

namespace {

class RemoteWorkspaceLists : public RemoteWorkspaceFixture {};

// Tenant and user names are looked up ignoring case, umlauts included, but without trimming or
// matching prefixes. Group names must match exactly.
TEST_F(RemoteWorkspaceLists, TenantsAndUsersAreFoundIgnoringCaseGroupsExactly) {
  auto* tenant =
      HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceTenant>(FWorkspace.Tenants(), "Übungsschule");
  EXPECT_EQ(FWorkspace.Tenants().Find("SCHULE a"), FTenant);
  EXPECT_EQ(FWorkspace.Tenants().Find("übungsschule"), tenant) << "umlauts fold too";
  EXPECT_EQ(FWorkspace.Tenants().Find("Schule"), nullptr);
  EXPECT_EQ(FWorkspace.Users().Find("BEN"), FBen);
  EXPECT_EQ(FWorkspace.Users().Find("anna "), nullptr);
  EXPECT_EQ(FWorkspace.UserGroups().Find("Leitung"), FLeitung);
  EXPECT_EQ(FWorkspace.UserGroups().Find("leitung"), nullptr);
  // Items keep the order in which they were added.
  EXPECT_EQ(FWorkspace.Users().Item(1), FBen);
  EXPECT_EQ(FWorkspace.Tenants().Item(0), FTenant);
}

TEST_F(RemoteWorkspaceLists, DocumentsAreFoundByFileNameOrIDDownTheTree) {
  // The root folder is set so the full-path lookup below has a root to ignore.
  FWorkspace.SetRootFolder("/srv/plans");
  FPlan->SetFilePrefix("plan");
  FPlan->SetFileExtension("fpl");
  FAlt->SetFilePrefix("alt");
  FAlt->SetFileExtension("fpl");
  THalvernRemoteWorkspaceFileSpace& space = FWorkspace.FileSpace();

  std::string upper = FAlt->FileName();
  // Upper-cases byte by byte with std::toupper, so only the ASCII letters of the file name change.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(FPlaene->Documents().Find(FPlan->FileName()), FPlan);
  EXPECT_EQ(FPlaene->Documents().Find(FPlan->ID()), FPlan);
  // A list's own Find sees only its own items, not the documents of nested folders.
  EXPECT_EQ(FPlaene->Documents().Find(FAlt->ID()), nullptr) << "only the list's own";
  // The file space searches down through nested folders and ignores letter case.
  EXPECT_EQ(space.FindDocument(upper), FAlt) << "letter case ignored, nested folder";
  EXPECT_EQ(space.FindDocument(FAlt->ID()), FAlt);
  EXPECT_EQ(space.FindDocument(FPlan->ID()), FPlan);
  // A folder searches only downward, never into its parents.
  EXPECT_EQ(FArchiv->FindDocument(FPlan->ID()), nullptr) << "never upwards";
  // A full path including the root is not matched as a file name.
  EXPECT_EQ(space.FindDocument("/srv/plans/plan.fpl"), nullptr);
  EXPECT_EQ(space.FindDocument(TGUID::Create()), nullptr);
}

TEST_F(RemoteWorkspaceLists, AccessEntriesAndPermissionsAreFoundByWhatTheyAreFor) {
  THalvernRemoteWorkspaceAccess* anna = GrantUser(*FPlan, FAnna, "ferulan.Read", 2);
  THalvernRemoteWorkspaceAccess* group = GrantGroup(*FPlan, FKollegium, "ferulan.Read", 1);

  EXPECT_EQ(FPlan->UserAccess().Find(FAnna), anna);
  EXPECT_TRUE(FPlan->UserAccess().Contains(FAnna));
  EXPECT_FALSE(FPlan->UserAccess().Contains(FBen));
  EXPECT_EQ(FPlan->UserGroupAccess().Find(FKollegium), group);
  EXPECT_TRUE(FPlan->UserGroupAccess().Contains(FKollegium));
  EXPECT_FALSE(FPlan->UserGroupAccess().Contains(FLeitung));
  // AccessOf finds the group's entry as UserGroupAccess does.
  EXPECT_EQ(FPlan->AccessOf(FKollegium), group);

  THalvernRemoteWorkspacePermissionList& permissions = anna->Permissions();
  // Grant put a single permission into the entry, so Find returns item 0.
  EXPECT_EQ(permissions.Find("ferulan.Read"), permissions.Item(0));
  EXPECT_TRUE(permissions.Contains("ferulan.Read"));
  EXPECT_FALSE(permissions.Contains("ferulan.read")) << "policy names are exact";
  EXPECT_EQ(permissions.Find("ferulan.Write"), nullptr);
}

TEST_F(RemoteWorkspaceLists, ParentFolderAndWorkspaceWalkTheOwnersUp) {
  // For a document, Parent and Folder both give the folder that holds it.
  EXPECT_EQ(FAlt->Parent(), FArchiv);
  EXPECT_EQ(FAlt->Folder(), FArchiv);
  EXPECT_EQ(FArchiv->Parent(), FPlaene);
  // A top folder's parent is the file space, whose own parent is null.
  EXPECT_EQ(FPlaene->Parent(), &FWorkspace.FileSpace());
  EXPECT_EQ(FWorkspace.FileSpace().Parent(), nullptr) << "the root";
  EXPECT_EQ(FAlt->Workspace(), &FWorkspace);
  EXPECT_EQ(FKollegium->Workspace(), &FWorkspace);
  // Lists reach the workspace through their owners as well.
  EXPECT_EQ(FArchiv->Documents().Workspace(), &FWorkspace);
  EXPECT_EQ(FAnna->Memberships().Workspace(), &FWorkspace);

  // A folder made without an owner finds no workspace and no parent, and neither do its lists.
  auto loose = HalvernMakeDataObject<THalvernRemoteWorkspaceFolder>();
  EXPECT_EQ(loose->Workspace(), nullptr);
  EXPECT_EQ(loose->Folders().Workspace(), nullptr);
  EXPECT_EQ(loose->Parent(), nullptr);
}

// A playback that adds `name` to a list of another copy of the workspace.
class RemoteWorkspaceNamePlayback : public RemoteWorkspaceFixture {
 protected:
  // Copies FWorkspace, lets `change` edit the copy with its log active, and
  // plays the log back into FWorkspace; the conflict message or "".
  template <class Change>
  std::string PlayBack(Change change) {
    THalvernRemoteWorkspace other;
    // The copy starts as a binary image of the fixture.
    LoadBinary(other, Binary(FWorkspace));
    // Activated after loading, so only the change is played back.
    other.ChangeLog().Activate();
    change(other);
    return PlaybackConflict(other.ChangeLog(), FWorkspace);
  }
};

TEST_F(RemoteWorkspaceNamePlayback, ARemovedFolderFreesItsNameButAPartyNameIsTakenInAnyCase) {
  // The original "Pläne" is marked removed.
  FPlaene->SetRemoved(true);
  EXPECT_EQ(PlayBack([](THalvernRemoteWorkspace& other) {
              // Adding "PLÄNE" to the copy plays back without conflict because the original is
              // removed; the workspace then holds two folders.
              HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(other.FileSpace().Folders(),
                                                                      "PLÄNE");
            }),
            "");
  EXPECT_EQ(FWorkspace.FileSpace().Folders().Count(), 2);

  EXPECT_EQ(PlayBack([](THalvernRemoteWorkspace& other) {
              // A tenant name clashes regardless of letter case and is refused with the message,
              // leaving one tenant.
              HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceTenant>(other.Tenants(), "SCHULE A");
            }),
            "Der Name \"SCHULE A\" ist bereits vorhanden");
  EXPECT_EQ(FWorkspace.Tenants().Count(), 1);

  EXPECT_EQ(PlayBack([](THalvernRemoteWorkspace& other) {
              // Renaming a document to its own name in another case is no clash.
              other.FileSpace().Folders().Item(0)->Documents().Item(0)->SetName("STUNDENPLAN");
            }),
            "")
      << "a document keeps its own name";
  EXPECT_EQ(PlayBack([](THalvernRemoteWorkspace& other) {
              THalvernRemoteWorkspaceFolder* archiv =
                  other.FileSpace().Folders().Item(0)->Folders().Item(0);
              // A new document named "ALT" beside "Alt" clashes in the nested folder too.
              HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceDocument>(archiv->Documents(), "ALT");
            }),
            "Der Name \"ALT\" ist bereits vorhanden");
}

}  // namespace
