// The workspace's users: the default administrator and the login check.
#include <gtest/gtest.h>

#include <string>

#include "RemoteWorkspaceFixture.h"

namespace {

// Adds nothing to RemoteWorkspaceFixture; it exists so the login suite below can derive from it
// and share the fixture's workspace and users.
class RemoteWorkspaceUsers : public RemoteWorkspaceFixture {};

TEST_F(RemoteWorkspaceUsers, TheDefaultAdministratorIsAddedOnlyWhenNoAdminExists) {
  // The assertions expect the new administrator to be appended after two existing users, at index
  // 2.
  FWorkspace.CreateDefaultAdminUser();
  ASSERT_EQ(FWorkspace.Users().Count(), 3);
  THalvernRemoteWorkspaceUser* admin = FWorkspace.Users().Item(2);
  EXPECT_EQ(admin->Name(), "admin");
  EXPECT_EQ(admin->Password(), "");
  EXPECT_TRUE(admin->IsAdmin());
  // Passing "Admin" for the stored "admin" shows that the name check ignores letter case.
  EXPECT_TRUE(FWorkspace.ValidateUser("Admin", ""));

  // A second call finds the administrator it added and leaves the count at 3.
  FWorkspace.CreateDefaultAdminUser();
  EXPECT_EQ(FWorkspace.Users().Count(), 3) << "once";

  THalvernRemoteWorkspace other;
  // The only user here is "ADMIN", with a password, and no default administrator is added beside
  // it.
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(other.Users(), "ADMIN")
      ->SetPassword("geheim");
  other.CreateDefaultAdminUser();
  EXPECT_EQ(other.Users().Count(), 1) << "a name in other letter case counts";
  // Fails because the only match for "admin" carries the password "geheim", not an empty one.
  EXPECT_FALSE(other.ValidateUser("admin", ""));
}

// One login attempt: the name and password passed to ValidateUser, and the expected outcome.
struct TLoginCase {
  const char* UserName;
  const char* Password;
  bool Valid;
};

class RemoteWorkspaceLogin : public RemoteWorkspaceUsers,
                             public testing::WithParamInterface<TLoginCase> {};

TEST_P(RemoteWorkspaceLogin, UsersAreFoundIgnoringCasePasswordsMustMatchExactly) {
  // One user gets a password that a lowercase try misses only by case, another is disabled, and
  // "gast" is added without a password.
  FAnna->SetPassword("Geheim");
  FBen->SetEnabled(false);
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "gast");
  EXPECT_EQ(FWorkspace.ValidateUser(GetParam().UserName, GetParam().Password), GetParam().Valid);
}

// Each case changes one thing: name case, password case, an empty password, a disabled user, a
// user without a password, or an unknown name.
INSTANTIATE_TEST_SUITE_P(
    RemoteWorkspace, RemoteWorkspaceLogin,
    testing::Values(TLoginCase{"anna", "Geheim", true}, TLoginCase{"ANNA", "Geheim", true},
                    TLoginCase{"anna", "geheim", false}, TLoginCase{"anna", "", false},
                    TLoginCase{"ben", "", false}, TLoginCase{"gast", "", true},
                    TLoginCase{"gast", "x", false}, TLoginCase{"niemand", "", false}));

// A workspace file may leave a user's role out: it is then a teacher's.
TEST(RemoteWorkspaceUserRole, AMissingRoleInTheXmlFormIsATeachersRole) {
  // Each XML role element is paired with the user type it must load as; an empty Role leaves the
  // element out.
  const struct {
    const char* Role;
    TFRLUserType Expected;
  } cases[] = {
      {"", utTeacher},
      {"<UserRole>0</UserRole>", utTeacher},
      {"<UserRole>3</UserRole>", utAdmin},
      {"<UserRole>5</UserRole>", utGast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Role);
    // A storage holding one user, with the role element placed right after its Name.
    const std::string xml =
        std::string(
            "<?xml version=\"1.0\"?><Storage><DataformatRelease>6.0.173</DataformatRelease>"
            "<Users><Items><Item Class=\"THalvernRemoteWorkspaceUser\" "
            "ID=\"{00000000-0000-0000-0000-000000000001}\"><Name>anna</Name>") +
        c.Role + "</Item></Items></Users></Storage>";
    THalvernRemoteWorkspace workspace;
    ASSERT_NO_THROW(workspace.LoadFromXMLStream(*StreamOf(xml)));
    ASSERT_NE(workspace.FindUser("anna"), nullptr);
    EXPECT_EQ(workspace.FindUser("anna")->UserType(), c.Expected);
  }
}

// The role is written only when it is not the teacher's, and reads back.
TEST(RemoteWorkspaceUserRole, TheXmlFormWritesTheRoleOnlyWhenItIsNotTheDefault) {
  THalvernRemoteWorkspace workspace;
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(workspace.Users(), "anna");
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(workspace.Users(), "ben")
      ->SetUserType(utStaff);
  THalvernMemoryStream stream;
  workspace.SaveToXMLStream(stream);
  const std::string xml = BytesOf(stream);
  const size_t ben = xml.find("<Name>ben</Name>");
  ASSERT_NE(ben, std::string::npos);
  // Anna's element comes first and holds none; Ben's holds his.
  const size_t role = xml.find("<UserRole>");
  ASSERT_NE(role, std::string::npos) << xml;
  EXPECT_GT(role, ben) << xml;
  // 22 is the length of "<UserRole>4</UserRole>": 10 for the opening tag, 1 for the digit and 11
  // for the closing tag.
  EXPECT_EQ(xml.substr(role, 22), "<UserRole>4</UserRole>");
  // Searching again from just past the first match finds no second role element.
  EXPECT_EQ(xml.find("<UserRole>", role + 1), std::string::npos) << xml;

  // Reading the saved form back gives the default teacher role to the user written without a role.
  THalvernRemoteWorkspace copy;
  copy.LoadFromXMLStream(*StreamOf(xml));
  EXPECT_EQ(copy.FindUser("anna")->UserType(), utTeacher);
  EXPECT_EQ(copy.FindUser("ben")->UserType(), utStaff);
}

}  // namespace
