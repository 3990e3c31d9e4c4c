// The workspace's users: the default administrator and the login check.
#include <gtest/gtest.h>

#include <string>

#include "RemoteWorkspaceFixture.h"

namespace {

class RemoteWorkspaceUsers : public RemoteWorkspaceFixture {};

TEST_F(RemoteWorkspaceUsers, TheDefaultAdministratorIsAddedOnlyWhenNoAdminExists) {
  FWorkspace.CreateDefaultAdminUser();
  ASSERT_EQ(FWorkspace.Users().Count(), 3);
  THalvernRemoteWorkspaceUser* admin = FWorkspace.Users().Item(2);
  EXPECT_EQ(admin->Name(), "admin");
  EXPECT_EQ(admin->Password(), "");
  EXPECT_TRUE(admin->IsAdmin());
  EXPECT_TRUE(FWorkspace.ValidateUser("Admin", ""));

  FWorkspace.CreateDefaultAdminUser();
  EXPECT_EQ(FWorkspace.Users().Count(), 3) << "once";

  THalvernRemoteWorkspace other;
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(other.Users(), "ADMIN")
      ->SetPassword("geheim");
  other.CreateDefaultAdminUser();
  EXPECT_EQ(other.Users().Count(), 1) << "a name in other letter case counts";
  EXPECT_FALSE(other.ValidateUser("admin", ""));
}

struct TLoginCase {
  const char* UserName;
  const char* Password;
  bool Valid;
};

class RemoteWorkspaceLogin : public RemoteWorkspaceUsers,
                             public testing::WithParamInterface<TLoginCase> {};

TEST_P(RemoteWorkspaceLogin, UsersAreFoundIgnoringCasePasswordsMustMatchExactly) {
  FAnna->SetPassword("Geheim");
  FBen->SetEnabled(false);
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "gast");
  EXPECT_EQ(FWorkspace.ValidateUser(GetParam().UserName, GetParam().Password), GetParam().Valid);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteWorkspace, RemoteWorkspaceLogin,
    testing::Values(TLoginCase{"anna", "Geheim", true}, TLoginCase{"ANNA", "Geheim", true},
                    TLoginCase{"anna", "geheim", false}, TLoginCase{"anna", "", false},
                    TLoginCase{"ben", "", false}, TLoginCase{"gast", "", true},
                    TLoginCase{"gast", "x", false}, TLoginCase{"niemand", "", false}));

}  // namespace
