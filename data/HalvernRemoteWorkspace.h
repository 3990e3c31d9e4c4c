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
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "data/HalvernDataList.h"
#include "data/HalvernDataObject.h"
#include "data/HalvernDataStorage.h"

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
class THalvernRemoteWorkspaceTenant;

// What tenants, users and groups share: a name unique in its list.
class THalvernRemoteWorkspaceParty : public THalvernDataObject {
  HALVERN_CLASS(THalvernRemoteWorkspaceParty)
 public:
  using THalvernDataObject::THalvernDataObject;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);

  void AfterPlayback(int kind, THalvernDataList* list) override;
  void ClearProperties() override;
  void InitProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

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

  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  const std::string& LastName() const { return FDetails[0]; }
  void SetLastName(const std::string& value);
  const std::string& EMail() const { return FDetails[3]; }
  void SetEMail(const std::string& value);
  bool Admin() const { return FAdmin; }
  void SetAdmin(bool value);
  THalvernRemoteWorkspaceTenant* Tenant() const { return FTenant; }
  void SetTenant(THalvernRemoteWorkspaceTenant* value);
  TFRLUserType UserType() const { return FUserType; }
  // Administrator of the whole installation: Admin and no tenant.
  bool IsAdmin() const { return FAdmin && FTenant == nullptr; }
  // Refers to groups of the workspace.
  THalvernDataList& Memberships() { return FMemberships; }

  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FPassword;
  // LastName, MiddleName, FirstName, EMail, Remark, Site, in stored order.
  std::array<std::string, 6> FDetails;
  bool FAdmin = false;
  bool FCanChangePassword = true;
  THalvernRemoteWorkspaceTenant* FTenant = nullptr;
  TFRLUserType FUserType = utTeacher;
  THalvernDataList& FMemberships;
};

class THalvernRemoteWorkspaceUserGroup : public THalvernRemoteWorkspaceParty {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserGroup)
 public:
  THalvernRemoteWorkspaceUserGroup(THalvernDataAbstractObject* owner, const TGUID& id);
  explicit THalvernRemoteWorkspaceUserGroup(THalvernDataAbstractObject* owner = nullptr)
      : THalvernRemoteWorkspaceUserGroup(owner, TGUID::Create()) {}

  // Refers to users of the workspace.
  THalvernDataList& Members() { return FMembers; }

  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FDescription;
  THalvernDataList& FMembers;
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
  explicit THalvernRemoteWorkspaceAccess(THalvernDataAbstractObject* owner = nullptr)
      : THalvernRemoteWorkspaceAccess(owner, TGUID::Create()) {}

  THalvernDataList& Permissions() { return FPermissions; }
  // The permission of that exact name; nullptr when none.
  THalvernRemoteWorkspacePermission* Find(const std::string& policy_name) const;
  // The party the entry is for.
  virtual THalvernRemoteWorkspaceParty* Party() const = 0;
  void SetParty(THalvernRemoteWorkspaceParty* value);

  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 protected:
  THalvernRemoteWorkspaceParty* FParty = nullptr;

 private:
  THalvernDataList& FPermissions;
};

class THalvernRemoteWorkspaceUserAccess : public THalvernRemoteWorkspaceAccess {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserAccess)
 public:
  using THalvernRemoteWorkspaceAccess::THalvernRemoteWorkspaceAccess;
  THalvernRemoteWorkspaceParty* Party() const override { return FParty; }
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;
};

class THalvernRemoteWorkspaceUserGroupAccess : public THalvernRemoteWorkspaceAccess {
  HALVERN_CLASS(THalvernRemoteWorkspaceUserGroupAccess)
 public:
  using THalvernRemoteWorkspaceAccess::THalvernRemoteWorkspaceAccess;
  THalvernRemoteWorkspaceParty* Party() const override { return FParty; }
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
  bool Removed() const { return FRemoved; }
  void SetRemoved(bool value);
  THalvernDataList& UserAccess() { return FUserAccess; }
  THalvernDataList& UserGroupAccess() { return FUserGroupAccess; }
  const THalvernDataList& UserGroupAccess() const { return FUserGroupAccess; }
  // The folder owning the list that holds this file; nullptr at the root.
  THalvernRemoteWorkspaceAbstractFolder* Parent() const;
  // The entry for that user or group; nullptr when none.
  THalvernRemoteWorkspaceAccess* AccessOf(const THalvernRemoteWorkspaceParty* party) const;

  void ClearProperties() override;
  void InitProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  bool FEnabled = true;
  bool FRemoved = false;
  THalvernDataList& FUserAccess;
  THalvernDataList& FUserGroupAccess;
};

class THalvernRemoteWorkspaceDocument : public THalvernRemoteWorkspaceAbstractFile {
  HALVERN_CLASS(THalvernRemoteWorkspaceDocument)
 public:
  explicit THalvernRemoteWorkspaceDocument(THalvernDataAbstractObject* owner = nullptr,
                                           const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAbstractFile(owner, id) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  const std::string& FilePrefix() const { return FFilePrefix; }
  // Raises EHalvernException for a value with a path separator or "..".
  void SetFilePrefix(const std::string& value);
  const std::string& FileExtension() const { return FFileExtension; }
  void SetFileExtension(const std::string& value);
  // RootFolder / FilePrefix "-" ID "." FileExtension.
  std::string FileName() const;

  void AfterPlayback(int kind, THalvernDataList* list) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FName;
  std::string FDescription;
  std::string FFilePrefix;
  std::string FFileExtension;
};

class THalvernRemoteWorkspaceAbstractFolder : public THalvernRemoteWorkspaceAbstractFile {
  HALVERN_CLASS(THalvernRemoteWorkspaceAbstractFolder)
 public:
  THalvernRemoteWorkspaceAbstractFolder(THalvernDataAbstractObject* owner, const TGUID& id);

  THalvernDataList& Documents() { return FDocuments; }
  THalvernDataList& Folders() { return FFolders; }

  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  THalvernDataList& FDocuments;
  THalvernDataList& FFolders;
};

class THalvernRemoteWorkspaceFolder : public THalvernRemoteWorkspaceAbstractFolder {
  HALVERN_CLASS(THalvernRemoteWorkspaceFolder)
 public:
  explicit THalvernRemoteWorkspaceFolder(THalvernDataAbstractObject* owner = nullptr,
                                         const TGUID& id = TGUID::Create())
      : THalvernRemoteWorkspaceAbstractFolder(owner, id) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);

  void AfterPlayback(int kind, THalvernDataList* list) override;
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
  const std::string& RootFolder() const { return FRootFolder; }
  void SetRootFolder(const std::string& value) { FRootFolder = value; }
  THalvernDataList& Tenants() { return FTenants; }
  THalvernDataList& Users() { return FUsers; }
  THalvernDataList& UserGroups() { return FUserGroups; }
  THalvernRemoteWorkspaceFileSpace& FileSpace() { return *FFileSpace; }

  // Unknown, disabled or a different password: false.
  bool ValidateUser(const std::string& user_name, const std::string& password) const;
  // The user of that name, letter case ignored; nullptr when none.
  THalvernRemoteWorkspaceUser* FindUser(const std::string& user_name) const;

  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FDataformatVersion = kHalvernWorkspaceDataformat;
  std::string FRootFolder;
  THalvernDataList& FTenants;
  THalvernDataList& FUsers;
  THalvernDataList& FUserGroups;
  // Owned here, outside every list, so clearing the lists keeps it.
  TDataObjectPtr<THalvernRemoteWorkspaceFileSpace> FFileSpace;
};

// Whether no other item of `list` carries `name` (letter case ignored;
// removed files do not count).
bool HalvernWorkspaceNameIsFree(const THalvernDataList& list, const THalvernDataObject* item,
                                const std::string& name);

void RegisterRemoteWorkspaceClasses();
