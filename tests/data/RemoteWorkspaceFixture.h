// A small populated remote workspace for the model tests: a tenant, two
// users, two groups, and a folder with a document and a nested folder with
// a document of its own, plus helpers that add objects and access entries.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SampleData.h"
#include "data/HalvernDataChangeLog.h"
#include "data/HalvernRemoteWorkspace.h"

// The entry for `party` in `list` (made when missing, its party set with
// `set_party`) with `policy` set to `value`.
template <class TEntry, class TList, class TParty>
THalvernRemoteWorkspaceAccess* Grant(TList& list, TParty* party, void (TEntry::*set_party)(TParty*),
                                     const std::string& policy, int32_t value) {
  THalvernRemoteWorkspaceAccess* access = list.Find(party);
  if (access == nullptr) {
    auto made = HalvernMakeDataObject<TEntry>(&list);
    (made.get()->*set_party)(party);
    access = made.get();
    list.Add(made.release());
  }
  auto permission =
      HalvernMakeDataObject<THalvernRemoteWorkspacePermission>(&access->Permissions());
  permission->SetPolicyName(policy);
  permission->SetValue(value);
  access->Permissions().Add(permission.release());
  return access;
}

inline THalvernRemoteWorkspaceAccess* GrantUser(THalvernRemoteWorkspaceAbstractFile& file,
                                                THalvernRemoteWorkspaceUser* user,
                                                const std::string& policy, int32_t value) {
  return Grant(file.UserAccess(), user, &THalvernRemoteWorkspaceUserAccess::SetUser, policy, value);
}

inline THalvernRemoteWorkspaceAccess* GrantGroup(THalvernRemoteWorkspaceAbstractFile& file,
                                                 THalvernRemoteWorkspaceUserGroup* group,
                                                 const std::string& policy, int32_t value) {
  return Grant(file.UserGroupAccess(), group, &THalvernRemoteWorkspaceUserGroupAccess::SetUserGroup,
               policy, value);
}

// Plays `log` back into `target`: the message of the semantic conflict that
// stops it, or "" when it plays back without one.
inline std::string PlaybackConflict(THalvernDataChangeLog& log, THalvernDataStorage& target) {
  try {
    log.Playback(target);
  } catch (const EHalvernDataConflict& e) {
    EXPECT_EQ(e.ConflictType(), ctSemanticConflict);
    return e.what();
  }
  return "";
}

// Tenant "Schule A"; users "anna" (of the tenant, in both groups) and
// "ben"; groups "Kollegium" (of the tenant) and "Leitung"; the file space
// holds the folder "Pläne" (of the tenant) with the document "Stundenplan"
// and the folder "Archiv" (also of the tenant) with the document "Alt".
class RemoteWorkspaceFixture : public testing::Test {
 protected:
  RemoteWorkspaceFixture() {
    FTenant =
        HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceTenant>(FWorkspace.Tenants(), "Schule A");
    FAnna = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "anna");
    FBen = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "ben");
    FKollegium = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(),
                                                                            "Kollegium");
    FLeitung = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(),
                                                                          "Leitung");
    for (auto* group : {FKollegium, FLeitung}) {
      group->Members().Add(FAnna);
      FAnna->Memberships().Add(group);
    }
    FAnna->SetTenant(FTenant);
    FAnna->SetAdmin(true);
    FKollegium->SetTenant(FTenant);
    FPlaene = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(
        FWorkspace.FileSpace().Folders(), "Pläne");
    FPlaene->SetTenant(FTenant);
    FPlan = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceDocument>(FPlaene->Documents(),
                                                                      "Stundenplan");
    FArchiv = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(FPlaene->Folders(), "Archiv");
    FArchiv->SetTenant(FTenant);
    FAlt = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceDocument>(FArchiv->Documents(), "Alt");
  }

  THalvernRemoteWorkspace FWorkspace;
  THalvernRemoteWorkspaceTenant* FTenant;
  THalvernRemoteWorkspaceUser* FAnna;
  THalvernRemoteWorkspaceUser* FBen;
  THalvernRemoteWorkspaceUserGroup* FKollegium;
  THalvernRemoteWorkspaceUserGroup* FLeitung;
  THalvernRemoteWorkspaceFolder* FPlaene;
  THalvernRemoteWorkspaceDocument* FPlan;
  THalvernRemoteWorkspaceFolder* FArchiv;
  THalvernRemoteWorkspaceDocument* FAlt;
};
