// THalvernRemoteWorkspace: what the central server keeps per installation
// as a data storage: tenants, users and user groups, and a tree of folders
// and documents (the plan files) with per-user and per-group permissions.
//
// Every object checks after a playback that its name is still unique in its
// list (letter case ignored, removed files not counted) and raises a
// semantic conflict otherwise, which rolls the whole playback back. A
// document's file prefix and extension never contain a path separator or
// "..", so its FileName stays inside the workspace's root folder. Loading a
// workspace written by a newer data format is refused with a message that
// asks for an update.
//
// A tenant, user or group that is freed while its workspace lives takes the
// references to it along (memberships, access entries, tenants); clearing,
// loading or destroying the whole workspace frees them without that. The
// lists and their lookups are in HalvernRemoteWorkspaceLists.h, the walks
// over the file tree in HalvernRemoteWorkspaceTree.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "data/HalvernDataList.h"
#include "data/HalvernDataObject.h"
#include "data/HalvernDataStorage.h"
#include "data/HalvernRemoteWorkspaceLists.h"
#include "data/HalvernRemoteWorkspacePolicies.h"

// The data-format release this program writes and understands.
inline constexpr const char* kHalvernWorkspaceDataformat = "6.0.173";

class EDataFormatError : public EHalvernDataObjectReaderError {
 public:
  using EHalvernDataObjectReaderError::EHalvernDataObjectReaderError;
};

// Raises EDataFormatError when `stored` is newer than this program's release
// (four dot-separated numbers compared in turn; a missing or non-numeric
// field counts as 0).
void HalvernCheckDataformatRelease(const std::string& stored);

enum TFRLUserType : uint8_t { utTeacher, utStudent, utClass, utAdmin, utStaff, utGast };

class THalvernRemoteWorkspace;

// What tenants, users and groups share: a name unique in its list.
class THalvernRemoteWorkspaceParty : public THalvernDataObject {
  HALVERN_CLASS(THalvernRemoteWorkspaceParty)
 public:
  using THalvernDataObject::THalvernDataObject;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  // The workspace the party belongs to; nullptr outside one.
  THalvernRemoteWorkspace* Workspace() const;

  void AfterPlayback(int kind, THalvernDataList* list) override;
  void ClearProperties() override;
  void InitProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 protected:
  // Only while the party belongs to a workspace that is not being cleared
  // or destroyed: the references to it are then taken out elsewhere.
  THalvernRemoteWorkspace* WorkspaceToTidy() const;

 private:
  bool FEnabled = true;
  std::string FName;
};

class THalvernRemoteWorkspaceTenant : public THalvernRemoteWorkspaceParty {
  HALVERN_CLASS(THalvernRemoteWorkspaceTenant)
 public:
  using THalvernRemoteWorkspaceParty::THalvernRemoteWorkspaceParty;
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value);

  void ClearProperties() override;
  // Users, groups and top-level folders of this tenant lose it (users also
  // their Admin flag).
  void FreeProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FDescription;
};

class THalvernRemoteWorkspaceUser : public THalvernRemoteWorkspaceParty {
  HALVERN_CLASS(THalvernRemoteWorkspaceUser)
 public:
  THalvernRemoteWorkspaceUser(THalvernDataAbstractObject* owner, const TGUID& id);
  explicit THalvernRemoteWorkspaceUser(THalvernDataAbstractObject* owner = nullptr)
      : THalvernRemoteWorkspaceUser(owner, TGUID::Create()) {}

  bool CanChangePassword() const { return FCanChangePassword; }
  void SetCanChangePassword(bool value);
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  const std::string& LastName() const { return FDetails[kLastName]; }
  void SetLastName(const std::string& value);
  const std::string& MiddleName() const { return FDetails[kMiddleName]; }
  void SetMiddleName(const std::string& value);
  const std::string& FirstName() const { return FDetails[kFirstName]; }
  void SetFirstName(const std::string& value);
  const std::string& EMail() const { return FDetails[kEMail]; }
  void SetEMail(const std::string& value);
  const std::string& Remark() const { return FDetails[kRemark]; }
  void SetRemark(const std::string& value);
  const std::string& Site() const { return FDetails[kSite]; }
  void SetSite(const std::string& value);
  bool Admin() const { return FAdmin; }
  void SetAdmin(bool value);
  THalvernRemoteWorkspaceTenant* Tenant() const { return FTenant; }
  void SetTenant(THalvernRemoteWorkspaceTenant* value);
  TFRLUserType UserType() const { return FUserType; }
  void SetUserType(TFRLUserType value);
  // "Lehrer", "Schüler", ... as the program shows them.
  std::string UserTypeAsString() const;
  // Administrator of the whole installation: Admin and no tenant.
  bool IsAdmin() const { return FAdmin && FTenant == nullptr; }
  // Refers to groups of the workspace.
  THalvernRemoteWorkspaceUserGroupList& Memberships() { return FMemberships; }
  const THalvernRemoteWorkspaceUserGroupList& Memberships() const { return FMemberships; }
  void SetMemberships(const THalvernDataList& value);

  void ClearProperties() override;
  // The user leaves every group and loses every access entry.
  void FreeProperties() override;
  void InitProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  // The descriptive strings, in stored order.
  enum TDetail { kLastName, kMiddleName, kFirstName, kEMail, kRemark, kSite, kDetailCount };
  void SetDetail(TDetail detail, const std::string& value);

  std::string FPassword;
  std::array<std::string, kDetailCount> FDetails;
  bool FAdmin = false;
  bool FCanChangePassword = false;
  THalvernRemoteWorkspaceTenant* FTenant = nullptr;
  TFRLUserType FUserType = utTeacher;
  THalvernRemoteWorkspaceUserGroupList& FMemberships;
};

class THalvernRemoteWorkspaceUserGroup : public THalvernRemoteWorkspaceParty {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserGroup)
 public:
  THalvernRemoteWorkspaceUserGroup(THalvernDataAbstractObject* owner, const TGUID& id);
  explicit THalvernRemoteWorkspaceUserGroup(THalvernDataAbstractObject* owner = nullptr)
      : THalvernRemoteWorkspaceUserGroup(owner, TGUID::Create()) {}

  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value);
  // Refers to users of the workspace.
  THalvernRemoteWorkspaceUserList& Members() { return FMembers; }
  const THalvernRemoteWorkspaceUserList& Members() const { return FMembers; }
  void SetMembers(const THalvernDataList& value);
  THalvernRemoteWorkspaceTenant* Tenant() const { return FTenant; }
  void SetTenant(THalvernRemoteWorkspaceTenant* value);

  // Makes this group what `source` is: a membership of every user in
  // `source`, and beside each of its access entries in the file tree an
  // entry for this group with the same permissions.
  void CopyReferences(const THalvernRemoteWorkspaceUserGroup& source);

  void ClearProperties() override;
  // The group leaves every user's memberships and loses every access entry.
  void FreeProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FDescription;
  THalvernRemoteWorkspaceUserList& FMembers;
  THalvernRemoteWorkspaceTenant* FTenant = nullptr;
};

// One permission: a policy's name and its value.
class THalvernRemoteWorkspacePermission : public THalvernDataObject {
  HALVERN_CLASS(THalvernRemoteWorkspacePermission)
 public:
  using THalvernDataObject::THalvernDataObject;
  const std::string& PolicyName() const { return FPolicyName; }
  void SetPolicyName(const std::string& value);
  int32_t Value() const { return FValue; }
  void SetValue(int32_t value);
  // Sets the value as loading does: not marked changed, not recorded.
  void MigrateValue(int32_t value) { FValue = value; }

  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FPolicyName;
  int32_t FValue = 0;
};

// The permissions of one user or group on one file.
class THalvernRemoteWorkspaceAccess : public THalvernDataObject {
  HALVERN_CLASS(THalvernRemoteWorkspaceAccess)
 public:
  THalvernRemoteWorkspaceAccess(THalvernDataAbstractObject* owner, const TGUID& id);

  THalvernRemoteWorkspacePermissionList& Permissions() { return FPermissions; }
  const THalvernRemoteWorkspacePermissionList& Permissions() const { return FPermissions; }
  void SetPermissions(const THalvernDataList& value);
  // The permission of that exact name; nullptr when none.
  THalvernRemoteWorkspacePermission* Find(const std::string& policy_name) const {
    return FPermissions.Find(policy_name);
  }
  // The user or group the entry is for.
  THalvernRemoteWorkspaceParty* Party() const { return FParty; }

  void Assign(const THalvernObject* source) override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 protected:
  void SetParty(THalvernRemoteWorkspaceParty* value);
  THalvernRemoteWorkspaceParty* FParty = nullptr;

 private:
  THalvernRemoteWorkspacePermissionList& FPermissions;
};

class THalvernRemoteWorkspaceUserAccess : public THalvernRemoteWorkspaceAccess {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserAccess)
 public:
  explicit THalvernRemoteWorkspaceUserAccess(THalvernDataAbstractObject* owner = nullptr,
                                             const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAccess(owner, id) {}
  THalvernRemoteWorkspaceUser* User() const;
  void SetUser(THalvernRemoteWorkspaceUser* value) { SetParty(value); }
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;
};

class THalvernRemoteWorkspaceUserGroupAccess : public THalvernRemoteWorkspaceAccess {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserGroupAccess)
 public:
  explicit THalvernRemoteWorkspaceUserGroupAccess(THalvernDataAbstractObject* owner = nullptr,
                                                  const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAccess(owner, id) {}
  THalvernRemoteWorkspaceUserGroup* UserGroup() const;
  void SetUserGroup(THalvernRemoteWorkspaceUserGroup* value) { SetParty(value); }
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;
};

class THalvernRemoteWorkspaceAbstractFolder;

// What folders and documents share: the flags and the access entries.
class THalvernRemoteWorkspaceAbstractFile : public THalvernDataObject {
  HALVERN_CLASS(THalvernRemoteWorkspaceAbstractFile)
 public:
  THalvernRemoteWorkspaceAbstractFile(THalvernDataAbstractObject* owner, const TGUID& id);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Removed() const { return FRemoved; }
  void SetRemoved(bool value);
  THalvernRemoteWorkspaceUserAccessList& UserAccess() { return FUserAccess; }
  const THalvernRemoteWorkspaceUserAccessList& UserAccess() const { return FUserAccess; }
  void SetUserAccess(const THalvernDataList& value);
  THalvernRemoteWorkspaceUserGroupAccessList& UserGroupAccess() { return FUserGroupAccess; }
  const THalvernRemoteWorkspaceUserGroupAccessList& UserGroupAccess() const {
    return FUserGroupAccess;
  }
  void SetUserGroupAccess(const THalvernDataList& value);
  // The folder owning the list that holds this file; nullptr at the root.
  THalvernRemoteWorkspaceAbstractFolder* Parent() const;
  // The workspace the file belongs to; nullptr outside one.
  THalvernRemoteWorkspace* Workspace() const;
  // The entry for that user or group; nullptr when none.
  THalvernRemoteWorkspaceAccess* AccessOf(const THalvernRemoteWorkspaceParty* party) const;

  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void InitProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  bool FEnabled = true;
  bool FRemoved = false;
  THalvernRemoteWorkspaceUserAccessList& FUserAccess;
  THalvernRemoteWorkspaceUserGroupAccessList& FUserGroupAccess;
};

class THalvernRemoteWorkspaceDocument : public THalvernRemoteWorkspaceAbstractFile {
  HALVERN_CLASS(THalvernRemoteWorkspaceDocument)
 public:
  explicit THalvernRemoteWorkspaceDocument(THalvernDataAbstractObject* owner = nullptr,
                                           const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAbstractFile(owner, id) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& value);
  const std::string& FilePrefix() const { return FFilePrefix; }
  // Raises EHalvernException for a value with a path separator or "..".
  void SetFilePrefix(const std::string& value);
  const std::string& FileExtension() const { return FFileExtension; }
  // Raises EHalvernException for a value with a path separator or "..".
  void SetFileExtension(const std::string& value);
  // RootFolder / FilePrefix "-" ID "." FileExtension.
  std::string FileName() const;
  // The folder holding the document; nullptr outside a folder.
  THalvernRemoteWorkspaceAbstractFolder* Folder() const { return Parent(); }

  void AfterPlayback(int kind, THalvernDataList* list) override;
  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  bool HasSafeFileName() const;
  std::string UnsafeFileNameText() const;

  std::string FName;
  std::string FDescription;
  std::string FFilePrefix;
  std::string FFileExtension;
};

class THalvernRemoteWorkspaceAbstractFolder : public THalvernRemoteWorkspaceAbstractFile {
  HALVERN_CLASS(THalvernRemoteWorkspaceAbstractFolder)
 public:
  THalvernRemoteWorkspaceAbstractFolder(THalvernDataAbstractObject* owner, const TGUID& id);

  THalvernRemoteWorkspaceDocumentList& Documents() { return FDocuments; }
  const THalvernRemoteWorkspaceDocumentList& Documents() const { return FDocuments; }
  void SetDocuments(const THalvernDataList& value);
  THalvernRemoteWorkspaceFolderList& Folders() { return FFolders; }
  const THalvernRemoteWorkspaceFolderList& Folders() const { return FFolders; }
  void SetFolders(const THalvernDataList& value);

  // The document with that FileName (letter case ignored) or ID: this
  // folder's own documents first, then its folders, depth first.
  THalvernRemoteWorkspaceDocument* FindDocument(const std::string& file_name) const;
  THalvernRemoteWorkspaceDocument* FindDocument(const TGUID& id) const;

  // Deletes the folders and documents flagged removed (every one when
  // `remove_all`), with the files of the documents on disk; the content of
  // a deleted folder goes with it. Errors deleting a file are ignored.
  void ProcessRemovedFiles(bool remove_all);
  void ProcessRemovedFolders(bool remove_all);
  void ProcessRemovedDocuments(bool remove_all);

  void Assign(const THalvernObject* source) override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  THalvernRemoteWorkspaceDocumentList& FDocuments;
  THalvernRemoteWorkspaceFolderList& FFolders;
};

class THalvernRemoteWorkspaceFolder : public THalvernRemoteWorkspaceAbstractFolder {
  HALVERN_CLASS(THalvernRemoteWorkspaceFolder)
 public:
  explicit THalvernRemoteWorkspaceFolder(THalvernDataAbstractObject* owner = nullptr,
                                         const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAbstractFolder(owner, id) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  THalvernRemoteWorkspaceTenant* Tenant() const { return FTenant; }
  void SetTenant(THalvernRemoteWorkspaceTenant* value);

  void AfterPlayback(int kind, THalvernDataList* list) override;
  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FName;
  THalvernRemoteWorkspaceTenant* FTenant = nullptr;
};

// The root folder of the tree.
class THalvernRemoteWorkspaceFileSpace : public THalvernRemoteWorkspaceAbstractFolder {
  HALVERN_CLASS(THalvernRemoteWorkspaceFileSpace)
 public:
  explicit THalvernRemoteWorkspaceFileSpace(THalvernDataAbstractObject* owner = nullptr,
                                            const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAbstractFolder(owner, id) {}
};

class THalvernRemoteWorkspace : public THalvernDataStorage {
  HALVERN_CLASS(THalvernRemoteWorkspace)
 public:
  explicit THalvernRemoteWorkspace(int32_t readers_count = 10);
  ~THalvernRemoteWorkspace() override;

  std::unique_ptr<THalvernDataStorage> NewEmpty() const override;

  const std::string& DataformatVersion() const { return FDataformatVersion; }
  const std::string& ProductVersion() const { return FProductVersion; }
  void SetProductVersion(const std::string& value) { FProductVersion = value; }
  const std::string& RootFolder() const { return FRootFolder; }
  void SetRootFolder(const std::string& value) { FRootFolder = value; }
  THalvernRemoteWorkspaceTenantList& Tenants() { return FTenants; }
  const THalvernRemoteWorkspaceTenantList& Tenants() const { return FTenants; }
  THalvernRemoteWorkspaceUserList& Users() { return FUsers; }
  const THalvernRemoteWorkspaceUserList& Users() const { return FUsers; }
  THalvernRemoteWorkspaceUserGroupList& UserGroups() { return FUserGroups; }
  const THalvernRemoteWorkspaceUserGroupList& UserGroups() const { return FUserGroups; }
  THalvernRemoteWorkspaceFileSpace& FileSpace() { return *FFileSpace; }
  // nullptr only while the workspace is destroyed.
  THalvernRemoteWorkspaceFileSpace* FileSpaceOrNull() const { return FFileSpace.get(); }
  // The policies its users' permissions are computed by; registered by
  // whoever uses the workspace, never stored.
  THalvernRemoteWorkspacePolicyManager& PolicyManager() { return FPolicyManager; }

  // Adds "admin" with an empty password and Admin set, unless a user of
  // that name (letter case ignored) exists.
  void CreateDefaultAdminUser();
  // Unknown, disabled or a different password: false.
  bool ValidateUser(const std::string& user_name, const std::string& password) const;
  // The user of that name, letter case ignored; nullptr when none.
  THalvernRemoteWorkspaceUser* FindUser(const std::string& user_name) const {
    return FUsers.Find(user_name);
  }

  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  // Stored workspaces of older releases gave the editing policies of the
  // file space 2 where 3 is meant now.
  void MigratePermissions();

  std::string FDataformatVersion = kHalvernWorkspaceDataformat;
  std::string FProductVersion;
  std::string FRootFolder;
  THalvernRemoteWorkspaceTenantList& FTenants;
  THalvernRemoteWorkspaceUserList& FUsers;
  THalvernRemoteWorkspaceUserGroupList& FUserGroups;
  // Owned here, outside every list, so clearing the lists keeps it.
  TDataObjectPtr<THalvernRemoteWorkspaceFileSpace> FFileSpace;
  THalvernRemoteWorkspacePolicyManager FPolicyManager{this};
};

void RegisterRemoteWorkspaceClasses();
