// The lists of the remote workspace with their lookups: tenants and users by
// name (letter case ignored), groups by exact name, documents by file name or
// ID, access entries by the user or group they are for, permissions by
// policy name, and the check that a name is free in its list.
//
// They are real descendants of THalvernDataList, made by the owning object
// with OwnList<T>: every logged list operation, the readers and the playback
// work on them unchanged, and a caller that only needs a THalvernDataList
// still gets one. Item(index) answers the item as the list's class, nullptr
// for an item of another class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/HalvernDataList.h"

class THalvernRemoteWorkspaceAbstractFile;
class THalvernRemoteWorkspaceDocument;
class THalvernRemoteWorkspaceFolder;
class THalvernRemoteWorkspaceParty;
class THalvernRemoteWorkspacePermission;
class THalvernRemoteWorkspaceTenant;
class THalvernRemoteWorkspaceUser;
class THalvernRemoteWorkspaceUserAccess;
class THalvernRemoteWorkspaceUserGroup;
class THalvernRemoteWorkspaceUserGroupAccess;

// Names are compared without regard to letter case, umlauts included.
bool HalvernWorkspaceSameName(const std::string& a, const std::string& b);

// Makes an object of class T owned by `list`, names it and adds it.
template <class T>
T* HalvernWorkspaceAddNamed(THalvernDataList& list, const std::string& name) {
  auto object = HalvernMakeDataObject<T>(&list);
  object->SetName(name);
  T* added = object.get();
  list.Add(object.release());
  return added;
}

// The items of `list` that are of class T, in list order. A copy, so that
// the caller may change the list while it walks them.
template <class T>
std::vector<T*> HalvernWorkspaceItems(const THalvernDataList& list) {
  std::vector<T*> items;
  for (THalvernDataObject* item : list.Items()) {
    if (auto* typed = dynamic_cast<T*>(item)) items.push_back(typed);
  }
  return items;
}

class THalvernRemoteWorkspace;

// What every list of the workspace shares.
class THalvernRemoteWorkspaceList : public THalvernDataList {
  HALVERN_CLASS(THalvernRemoteWorkspaceList)
 public:
  using THalvernDataList::THalvernDataList;
  // The workspace the list belongs to; nullptr outside one.
  THalvernRemoteWorkspace* Workspace() const;
};

// Tenants, users and groups: a name unique in the list.
class THalvernRemoteWorkspacePartyList : public THalvernRemoteWorkspaceList {
  HALVERN_CLASS(THalvernRemoteWorkspacePartyList)
 public:
  using THalvernRemoteWorkspaceList::THalvernRemoteWorkspaceList;
  // Whether no other item carries `new_name` (letter case ignored).
  bool Validate(const THalvernRemoteWorkspaceParty* party, const std::string& new_name) const;
};

class THalvernRemoteWorkspaceTenantList : public THalvernRemoteWorkspacePartyList {
  HALVERN_CLASS(THalvernRemoteWorkspaceTenantList)
 public:
  using THalvernRemoteWorkspacePartyList::THalvernRemoteWorkspacePartyList;
  THalvernRemoteWorkspaceTenant* Item(int32_t index) const;
  // Letter case ignored; nullptr when none.
  THalvernRemoteWorkspaceTenant* Find(const std::string& name) const;
};

class THalvernRemoteWorkspaceUserList : public THalvernRemoteWorkspacePartyList {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserList)
 public:
  using THalvernRemoteWorkspacePartyList::THalvernRemoteWorkspacePartyList;
  THalvernRemoteWorkspaceUser* Item(int32_t index) const;
  // Letter case ignored; nullptr when none.
  THalvernRemoteWorkspaceUser* Find(const std::string& name) const;
};

class THalvernRemoteWorkspaceUserGroupList : public THalvernRemoteWorkspacePartyList {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserGroupList)
 public:
  using THalvernRemoteWorkspacePartyList::THalvernRemoteWorkspacePartyList;
  THalvernRemoteWorkspaceUserGroup* Item(int32_t index) const;
  // Exact, letter case counts; nullptr when none.
  THalvernRemoteWorkspaceUserGroup* Find(const std::string& name) const;
};

class THalvernRemoteWorkspaceFolderList : public THalvernRemoteWorkspaceList {
  HALVERN_CLASS(THalvernRemoteWorkspaceFolderList)
 public:
  using THalvernRemoteWorkspaceList::THalvernRemoteWorkspaceList;
  THalvernRemoteWorkspaceFolder* Item(int32_t index) const;
  // Whether no other folder carries `new_name` (letter case ignored;
  // folders flagged removed do not count).
  bool Validate(const THalvernRemoteWorkspaceFolder* folder, const std::string& new_name) const;
};

class THalvernRemoteWorkspaceDocumentList : public THalvernRemoteWorkspaceList {
  HALVERN_CLASS(THalvernRemoteWorkspaceDocumentList)
 public:
  using THalvernRemoteWorkspaceList::THalvernRemoteWorkspaceList;
  THalvernRemoteWorkspaceDocument* Item(int32_t index) const;
  // Whether no other document carries `new_name` (letter case ignored;
  // documents flagged removed do not count).
  bool Validate(const THalvernRemoteWorkspaceDocument* document, const std::string& new_name) const;
  // By the full FileName, letter case ignored; nullptr when none.
  THalvernRemoteWorkspaceDocument* Find(const std::string& file_name) const;
  THalvernRemoteWorkspaceDocument* Find(const TGUID& id) const;
};

class THalvernRemoteWorkspaceUserAccessList : public THalvernRemoteWorkspaceList {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserAccessList)
 public:
  using THalvernRemoteWorkspaceList::THalvernRemoteWorkspaceList;
  THalvernRemoteWorkspaceUserAccess* Item(int32_t index) const;
  // The entry for that user; nullptr when none.
  THalvernRemoteWorkspaceUserAccess* Find(const THalvernRemoteWorkspaceUser* user) const;
  bool Contains(const THalvernRemoteWorkspaceUser* user) const { return Find(user) != nullptr; }
};

class THalvernRemoteWorkspaceUserGroupAccessList : public THalvernRemoteWorkspaceList {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserGroupAccessList)
 public:
  using THalvernRemoteWorkspaceList::THalvernRemoteWorkspaceList;
  THalvernRemoteWorkspaceUserGroupAccess* Item(int32_t index) const;
  // The entry for that group; nullptr when none.
  THalvernRemoteWorkspaceUserGroupAccess* Find(const THalvernRemoteWorkspaceUserGroup* group) const;
  bool Contains(const THalvernRemoteWorkspaceUserGroup* group) const {
    return Find(group) != nullptr;
  }
};

class THalvernRemoteWorkspacePermissionList : public THalvernRemoteWorkspaceList {
  HALVERN_CLASS(THalvernRemoteWorkspacePermissionList)
 public:
  using THalvernRemoteWorkspaceList::THalvernRemoteWorkspaceList;
  THalvernRemoteWorkspacePermission* Item(int32_t index) const;
  // Exact, letter case counts; nullptr when none.
  THalvernRemoteWorkspacePermission* Find(const std::string& policy_name) const;
  bool Contains(const std::string& policy_name) const { return Find(policy_name) != nullptr; }
};
