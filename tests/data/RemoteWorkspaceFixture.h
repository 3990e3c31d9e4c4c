// A small populated remote workspace for the model tests: a tenant, two
// users, two groups, and a folder with a document and a nested folder with
// a document of its own, plus helpers that add objects and access entries.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernMemoryStream.h"

// Makes a named object owned by `list` and adds it.
template <class T>
T* AddNamed(THalvernDataList& list, const std::string& name) {
  auto object = HalvernMakeDataObject<T>(&list);
  object->SetName(name);
  T* raw = object.release();
  list.Add(raw);
  return raw;
}

// The entry of `user` on `file` (made when missing) with `policy` set to `value`.
inline THalvernRemoteWorkspaceAccess* GrantUser(THalvernRemoteWorkspaceAbstractFile& file,
                                                THalvernRemoteWorkspaceUser* user,
                                                const std::string& policy, int32_t value) {
  THalvernRemoteWorkspaceAccess* access = file.UserAccess().Find(user);
  if (access == nullptr) {
    auto made = HalvernMakeDataObject<THalvernRemoteWorkspaceUserAccess>(&file.UserAccess());
    made->SetUser(user);
    access = made.get();
    file.UserAccess().Add(made.release());
  }
  auto permission =
      HalvernMakeDataObject<THalvernRemoteWorkspacePermission>(&access->Permissions());
  permission->SetPolicyName(policy);
  permission->SetValue(value);
  access->Permissions().Add(permission.release());
  return access;
}

// The same for a group.
inline THalvernRemoteWorkspaceAccess* GrantGroup(THalvernRemoteWorkspaceAbstractFile& file,
                                                 THalvernRemoteWorkspaceUserGroup* group,
                                                 const std::string& policy, int32_t value) {
  THalvernRemoteWorkspaceAccess* access = file.UserGroupAccess().Find(group);
  if (access == nullptr) {
    auto made =
        HalvernMakeDataObject<THalvernRemoteWorkspaceUserGroupAccess>(&file.UserGroupAccess());
    made->SetUserGroup(group);
    access = made.get();
    file.UserGroupAccess().Add(made.release());
  }
  auto permission =
      HalvernMakeDataObject<THalvernRemoteWorkspacePermission>(&access->Permissions());
  permission->SetPolicyName(policy);
  permission->SetValue(value);
  access->Permissions().Add(permission.release());
  return access;
}

inline std::string WorkspaceBinary(THalvernDataStorage& storage) {
  THalvernMemoryStream stream;
  storage.SaveToBinStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

inline void LoadWorkspaceBinary(THalvernDataStorage& storage, const std::string& bytes) {
  THalvernMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  storage.LoadFromBinStream(stream);
}

// Tenant "Schule A"; users "anna" (of the tenant, in both groups) and
// "ben"; groups "Kollegium" (of the tenant) and "Leitung"; the file space
// holds the folder "Pläne" (of the tenant) with the document "Stundenplan"
// and the folder "Archiv" (also of the tenant) with the document "Alt".
class RemoteWorkspaceFixture : public testing::Test {
 protected:
  RemoteWorkspaceFixture() {
    FTenant = AddNamed<THalvernRemoteWorkspaceTenant>(FWorkspace.Tenants(), "Schule A");
    FAnna = AddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "anna");
    FBen = AddNamed<THalvernRemoteWorkspaceUser>(FWorkspace.Users(), "ben");
    FKollegium = AddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(), "Kollegium");
    FLeitung = AddNamed<THalvernRemoteWorkspaceUserGroup>(FWorkspace.UserGroups(), "Leitung");
    for (auto* group : {FKollegium, FLeitung}) {
      group->Members().Add(FAnna);
      FAnna->Memberships().Add(group);
    }
    FAnna->SetTenant(FTenant);
    FAnna->SetAdmin(true);
    FKollegium->SetTenant(FTenant);
    FPlaene = AddNamed<THalvernRemoteWorkspaceFolder>(FWorkspace.FileSpace().Folders(), "Pläne");
    FPlaene->SetTenant(FTenant);
    FPlan = AddNamed<THalvernRemoteWorkspaceDocument>(FPlaene->Documents(), "Stundenplan");
    FArchiv = AddNamed<THalvernRemoteWorkspaceFolder>(FPlaene->Folders(), "Archiv");
    FArchiv->SetTenant(FTenant);
    FAlt = AddNamed<THalvernRemoteWorkspaceDocument>(FArchiv->Documents(), "Alt");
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
