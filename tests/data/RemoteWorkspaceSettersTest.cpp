// The setters of the workspace objects: the same value changes nothing and
// records nothing, a new one is recorded as exactly one modification of the
// object; list setters copy the other list's content.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "RemoteWorkspaceFixture.h"
#include "data/HalvernDataChangeLog.h"

namespace {

struct TSetterCase {
  const char* Name;
  THalvernDataObject* Object;
  // Sets the field to its current value (change false) or to another one;
  // true when the getter then answers the value set.
  std::function<bool(bool change)> Set;
};

// Builds a setter case: the closure keeps the object, both member pointers and the other value by
// copy, so each row can be run twice.
template <class O, class Get, class Set, class V>
TSetterCase Row(const char* name, O* object, Get get, Set set, V other) {
  return {name, object, [=](bool change) {
            using Value = std::decay_t<decltype((object->*get)())>;
            // With change false the current value is read back and set again, which must be a
            // no-op.
            const Value value = change ? Value(other) : (object->*get)();
            (object->*set)(value);
            return (object->*get)() == value;
          }};
}

// Counts only modification entries for this object's ID; other kinds of operation and entries for
// other objects are ignored.
int32_t ModificationsOf(const THalvernDataChangeLog& log, const THalvernDataObject& object) {
  int32_t count = 0;
  for (int32_t i = 0; i < log.OperationCount(); ++i) {
    const auto* entry = dynamic_cast<const THalvernDataModification*>(&log.GetOperation(i));
    if (entry != nullptr && entry->ObjectID == object.ID()) ++count;
  }
  return count;
}

class RemoteWorkspaceSetters : public RemoteWorkspaceFixture {
 protected:
  using User = THalvernRemoteWorkspaceUser;
  using Group = THalvernRemoteWorkspaceUserGroup;
  using Document = THalvernRemoteWorkspaceDocument;
  using Folder = THalvernRemoteWorkspaceFolder;

  // Each call adds another tenant "Schule B" and new access entries for anna and Kollegium on
  // FPlan, so the reference rows have a different target to switch to.
  std::vector<TSetterCase> Cases() {
    auto* other =
        HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceTenant>(FWorkspace.Tenants(), "Schule B");
    THalvernRemoteWorkspaceAccess* entry = GrantUser(*FPlan, FAnna, "ferulan.Read", 2);
    // GrantUser returns the base access type; the cast gives the user entry whose User and SetUser
    // the row needs.
    auto* user_entry = dynamic_cast<THalvernRemoteWorkspaceUserAccess*>(entry);
    auto* group_entry = dynamic_cast<THalvernRemoteWorkspaceUserGroupAccess*>(
        GrantGroup(*FPlan, FKollegium, "ferulan.Read", 1));
    // The entry was just created for anna with the single Read 2 permission, so Item(0) is that
    // permission.
    auto* permission = entry->Permissions().Item(0);
    using Access = THalvernRemoteWorkspaceUserAccess;
    using GroupAccess = THalvernRemoteWorkspaceUserGroupAccess;
    using Permission = THalvernRemoteWorkspacePermission;
    // Every other value must differ from the object's value set up by the fixture or above, or
    // Set(true) would record nothing and the row would fail.
    return {
        Row("Party.Enabled", FBen, &User::Enabled, &User::SetEnabled, false),
        Row("Party.Name", FTenant, &THalvernRemoteWorkspaceTenant::Name,
            &THalvernRemoteWorkspaceTenant::SetName, "Schule C"),
        Row("Tenant.Description", FTenant, &THalvernRemoteWorkspaceTenant::Description,
            &THalvernRemoteWorkspaceTenant::SetDescription, "Gymnasium"),
        Row("User.CanChangePassword", FBen, &User::CanChangePassword, &User::SetCanChangePassword,
            true),
        Row("User.EMail", FBen, &User::EMail, &User::SetEMail, "ben@schule.example"),
        Row("User.FirstName", FBen, &User::FirstName, &User::SetFirstName, "Ben"),
        Row("User.MiddleName", FBen, &User::MiddleName, &User::SetMiddleName, "Jakob"),
        Row("User.LastName", FBen, &User::LastName, &User::SetLastName, "Keller"),
        Row("User.Password", FBen, &User::Password, &User::SetPassword, "geheim"),
        Row("User.Remark", FBen, &User::Remark, &User::SetRemark, "Vertretung"),
        Row("User.Site", FBen, &User::Site, &User::SetSite, "Nord"),
        Row("User.Admin", FBen, &User::Admin, &User::SetAdmin, true),
        Row("User.UserType", FBen, &User::UserType, &User::SetUserType, utStaff),
        Row("User.Tenant", FAnna, &User::Tenant, &User::SetTenant, other),
        Row("Group.Description", FLeitung, &Group::Description, &Group::SetDescription, "Büro"),
        Row("Group.Tenant", FLeitung, &Group::Tenant, &Group::SetTenant, other),
        Row("File.Enabled", FPlan, &Document::Enabled, &Document::SetEnabled, false),
        Row("File.Removed", FArchiv, &Folder::Removed, &Folder::SetRemoved, true),
        Row("Document.Description", FPlan, &Document::Description, &Document::SetDescription,
            "Klassen"),
        Row("Document.FileExtension", FPlan, &Document::FileExtension, &Document::SetFileExtension,
            "fpl"),
        Row("Document.FilePrefix", FPlan, &Document::FilePrefix, &Document::SetFilePrefix, "p"),
        Row("Document.Name", FPlan, &Document::Name, &Document::SetName, "Plan 2"),
        Row("Folder.Name", FArchiv, &Folder::Name, &Folder::SetName, "Altbestand"),
        Row("Folder.Tenant", FArchiv, &Folder::Tenant, &Folder::SetTenant, other),
        Row("Permission.PolicyName", permission, &Permission::PolicyName,
            &Permission::SetPolicyName, "ferulan.Write"),
        Row("Permission.Value", permission, &Permission::Value, &Permission::SetValue, 3),
        Row("UserAccess.User", user_entry, &Access::User, &Access::SetUser, FBen),
        Row("UserGroupAccess.UserGroup", group_entry, &GroupAccess::UserGroup,
            &GroupAccess::SetUserGroup, FLeitung),
    };
  }
};

// The log is activated and cleared for each row, so both counts cover that row only. Setting the
// same value must record no operation at all; a new value must record one modification of the
// row's object and raise its version by exactly 1.
TEST_F(RemoteWorkspaceSetters, TheSameValueRecordsNothingANewOneOneModification) {
  THalvernDataChangeLog& log = FWorkspace.ChangeLog();
  for (const TSetterCase& setter : Cases()) {
    SCOPED_TRACE(setter.Name);
    log.Activate();
    log.Clear();
    EXPECT_TRUE(setter.Set(false));
    EXPECT_EQ(log.OperationCount(), 0);
    // The version is read after the no-op, so the +1 is due to Set(true) alone.
    const int64_t version = setter.Object->Version();
    EXPECT_TRUE(setter.Set(true));
    EXPECT_EQ(ModificationsOf(log, *setter.Object), 1);
    EXPECT_EQ(setter.Object->Version(), version + 1);
  }
}

// ben takes anna's memberships; setting the same items again records nothing.
TEST_F(RemoteWorkspaceSetters, AReferenceListSetterTakesTheOtherListsItems) {
  THalvernDataChangeLog& log = FWorkspace.ChangeLog();
  log.Activate();
  FBen->SetMemberships(FAnna->Memberships());
  EXPECT_EQ(FBen->Memberships().Items(), FAnna->Memberships().Items());
  EXPECT_FALSE(log.IsEmpty());

  log.Clear();
  FBen->SetMemberships(FAnna->Memberships());
  // This records nothing only because Leitung and Kollegium already have the same members.
  FLeitung->SetMembers(FKollegium->Members());
  EXPECT_TRUE(log.IsEmpty()) << "the same items again";
}

// An owning list setter creates new entries and permissions that carry the source's user and
// values, rather than moving or sharing the source's objects.
TEST_F(RemoteWorkspaceSetters, AnOwningListSetterCopiesTheItemsWithTheirContent) {
  GrantUser(*FAlt, FAnna, "ferulan.Read", 2);
  FPlan->SetUserAccess(FAlt->UserAccess());
  ASSERT_EQ(FPlan->UserAccess().Count(), 1);
  THalvernRemoteWorkspaceUserAccess* copy = FPlan->UserAccess().Item(0);
  EXPECT_NE(copy, FAlt->UserAccess().Item(0)) << "a copy, not the same entry";
  EXPECT_EQ(copy->User(), FAnna);
  ASSERT_NE(copy->Find("ferulan.Read"), nullptr);
  EXPECT_EQ(copy->Find("ferulan.Read")->Value(), 2);

  // Copying the subfolders of "Pläne" into a new folder copies Archiv with its tenant and its
  // document "Alt", each as a new object.
  auto* fresh = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(
      FWorkspace.FileSpace().Folders(), "Neu");
  fresh->SetFolders(FPlaene->Folders());
  ASSERT_EQ(fresh->Folders().Count(), 1);
  EXPECT_EQ(fresh->Folders().Item(0)->Name(), "Archiv");
  EXPECT_EQ(fresh->Folders().Item(0)->Tenant(), FTenant);
  ASSERT_EQ(fresh->Folders().Item(0)->Documents().Count(), 1);
  EXPECT_EQ(fresh->Folders().Item(0)->Documents().Item(0)->Name(), "Alt");
  EXPECT_NE(fresh->Folders().Item(0)->Documents().Item(0), FAlt);
  EXPECT_EQ(FPlaene->Folders().Item(0), FArchiv) << "the source keeps its folder";
}

// After loading the same bytes, other holds objects with the same IDs. A copy taken from other
// must point at this workspace's tenant, user and group, not at other's.
TEST_F(RemoteWorkspaceSetters, ACopyFromAnotherWorkspaceRefersToThisWorkspacesObjects) {
  GrantUser(*FAlt, FAnna, "ferulan.Read", 2);
  GrantGroup(*FAlt, FKollegium, "ferulan.Read", 1);
  THalvernRemoteWorkspace other;
  LoadBinary(other, Binary(FWorkspace));

  auto* fresh = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(
      FWorkspace.FileSpace().Folders(), "Neu");
  // other's first top-level folder is its "Pläne", whose subfolders hold its Archiv.
  fresh->SetFolders(other.FileSpace().Folders().Item(0)->Folders());
  ASSERT_EQ(fresh->Folders().Count(), 1);
  THalvernRemoteWorkspaceFolder* copy = fresh->Folders().Item(0);
  EXPECT_EQ(copy->Tenant(), FTenant);
  THalvernRemoteWorkspaceDocument* document = copy->Documents().Item(0);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->UserAccess().Item(0)->User(), FAnna);
  EXPECT_EQ(document->UserGroupAccess().Item(0)->UserGroup(), FKollegium);
}

// Each user type maps to the German display name returned by UserTypeAsString.
TEST_F(RemoteWorkspaceSetters, UserTypesReadAsTheirGermanNames) {
  const std::vector<std::pair<TFRLUserType, std::string>> names{
      {utTeacher, "Lehrer"},      {utStudent, "Schüler"},   {utClass, "Klasse"},
      {utAdmin, "Administrator"}, {utStaff, "Mitarbeiter"}, {utGast, "Gast"}};
  for (const auto& [type, name] : names) {
    FBen->SetUserType(type);
    EXPECT_EQ(FBen->UserTypeAsString(), name);
  }
}

// A new user starts with CanChangePassword false, and a round trip keeps both false and true as
// well as the user type.
TEST_F(RemoteWorkspaceSetters, ANewUserMayNotChangeItsPasswordAndKeepsThatStored) {
  EXPECT_FALSE(FBen->CanChangePassword());
  FAnna->SetCanChangePassword(true);
  FBen->SetUserType(utStudent);
  THalvernRemoteWorkspace copy;
  LoadBinary(copy, Binary(FWorkspace));
  EXPECT_FALSE(copy.Users().Find("ben")->CanChangePassword());
  EXPECT_TRUE(copy.Users().Find("anna")->CanChangePassword());
  EXPECT_EQ(copy.Users().Find("ben")->UserType(), utStudent);
}

}  // namespace
