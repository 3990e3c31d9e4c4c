// The user profile that the central server sends with every login reply:
// who logged in (names, tenant, administrator flags) and the tree of folders
// and documents with the permission values that apply to this user.
//
// THalvernRemoteUserWorkspace is the profile; its FileSpace is the root
// folder of the tree. Folders hold folders and documents, every file (folder
// or document) holds its permissions. All of them stream their fields in a
// fixed order of their own, the lists in the collection form with each item
// as an object graph, which is why the item classes and the profile must be
// registered with the class registry (RegisterUserProfileClasses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/HalvernGuid.h"
#include "foundation/HalvernLists.h"
#include "foundation/HalvernPersistent.h"

class THalvernRemoteWorkspaceAbstractFile;
class THalvernRemoteUserWorkspaceAbstractFile;
class THalvernRemoteUserWorkspaceDocument;
class THalvernRemoteUserWorkspaceFolder;
class THalvernRemoteUserWorkspacePermission;

// --- lists -------------------------------------------------------------------
//
// The lists own their items. Reading one keeps it the owner whatever the
// stream says about ItemOwner, and rejects an item of another class than the
// list's with EHalvernPersistentError, so that the lookups can rely on the
// item type.

class THalvernRemoteUserWorkspacePermissionList : public THalvernArrayList {
  HALVERN_CLASS(THalvernRemoteUserWorkspacePermissionList)
 public:
  THalvernRemoteUserWorkspacePermissionList() : THalvernArrayList(true) {}

  THalvernRemoteUserWorkspacePermission* Item(int32_t index) const;
  // The first permission of that name (exact, case-sensitive); nullptr when none.
  THalvernRemoteUserWorkspacePermission* Find(std::string_view policy_name) const;
  using THalvernArrayList::Contains;
  bool Contains(std::string_view policy_name) const { return Find(policy_name) != nullptr; }

  void ReadFields(THalvernObjectReader& reader) override;
};

// The base of the document and folder lists.
class THalvernRemoteUserWorkspaceAbstractFileList : public THalvernArrayList {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceAbstractFileList)
 public:
  THalvernRemoteUserWorkspaceAbstractFileList() : THalvernArrayList(true) {}

 protected:
  // The first item whose ID is `id`; nullptr when none.
  THalvernRemoteUserWorkspaceAbstractFile* FindFile(const TGUID& id) const;
};

class THalvernRemoteUserWorkspaceDocumentList : public THalvernRemoteUserWorkspaceAbstractFileList {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceDocumentList)
 public:
  THalvernRemoteUserWorkspaceDocument* Item(int32_t index) const;
  THalvernRemoteUserWorkspaceDocument* Find(const TGUID& id) const;

  void ReadFields(THalvernObjectReader& reader) override;
};

class THalvernRemoteUserWorkspaceFolderList : public THalvernRemoteUserWorkspaceAbstractFileList {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceFolderList)
 public:
  THalvernRemoteUserWorkspaceFolder* Item(int32_t index) const;
  THalvernRemoteUserWorkspaceFolder* Find(const TGUID& id) const;

  void ReadFields(THalvernObjectReader& reader) override;
};

// --- permission --------------------------------------------------------------

class THalvernRemoteUserWorkspacePermission : public THalvernPersistent {
  HALVERN_CLASS(THalvernRemoteUserWorkspacePermission)
 public:
  THalvernRemoteUserWorkspacePermission() = default;
  THalvernRemoteUserWorkspacePermission(std::string policy_name, int8_t policy_value);

  const std::string& PolicyName() const { return FPolicyName; }
  void SetPolicyName(std::string value) { FPolicyName = std::move(value); }
  int8_t PolicyValue() const { return FPolicyValue; }
  void SetPolicyValue(int8_t value) { FPolicyValue = value; }

  // From another permission; a source of another class changes nothing.
  void Assign(const THalvernObject* source) override;

  // PolicyName, then PolicyValue as a LongInt (read back into the 8-bit field).
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  std::string FPolicyName;
  int8_t FPolicyValue = -1;
};

// --- files and folders ---------------------------------------------------------

// What folders and documents share: the identity and the permissions.
class THalvernRemoteUserWorkspaceAbstractFile : public THalvernPersistent {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceAbstractFile)
 public:
  const TGUID& ID() const { return FID; }
  void SetID(const TGUID& value) { FID = value; }
  THalvernRemoteUserWorkspacePermissionList& Permissions() { return FPermissions; }
  const THalvernRemoteUserWorkspacePermissionList& Permissions() const { return FPermissions; }

  // The value of the permission with that name, or -1.
  int8_t GetPolicyValue(std::string_view policy_name) const;

  // From a file of the same kind: ID and permissions (copies).
  void Assign(const THalvernObject* source) override;

  // ID, then the permission list's fields.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  TGUID FID;
  THalvernRemoteUserWorkspacePermissionList FPermissions;
};

class THalvernRemoteUserWorkspaceDocument : public THalvernRemoteUserWorkspaceAbstractFile {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceDocument)
 public:
  const std::string& Description() const { return FDescription; }
  void SetDescription(std::string value) { FDescription = std::move(value); }
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }

  void Assign(const THalvernObject* source) override;

  // The file's fields, then Description and Name.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  std::string FDescription;
  std::string FName;
};

class THalvernRemoteUserWorkspaceAbstractFolder : public THalvernRemoteUserWorkspaceAbstractFile {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceAbstractFolder)
 public:
  THalvernRemoteUserWorkspaceDocumentList& Documents() { return FDocuments; }
  const THalvernRemoteUserWorkspaceDocumentList& Documents() const { return FDocuments; }
  THalvernRemoteUserWorkspaceFolderList& Folders() { return FFolders; }
  const THalvernRemoteUserWorkspaceFolderList& Folders() const { return FFolders; }

  // Searches the own folders, then each subfolder's tree in list order.
  THalvernRemoteUserWorkspaceFolder* FindFolder(const TGUID& id) const;
  // Searches the own documents, then each subfolder's tree in list order.
  THalvernRemoteUserWorkspaceDocument* FindDocument(const TGUID& id) const;
  // A folder first, then a document.
  THalvernRemoteUserWorkspaceAbstractFile* FindFile(const TGUID& id) const;
  // Frees all folders and documents.
  void Clear();

  void Assign(const THalvernObject* source) override;

  // The file's fields, then the folders, then the documents.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  THalvernRemoteUserWorkspaceDocumentList FDocuments;
  THalvernRemoteUserWorkspaceFolderList FFolders;
};

class THalvernRemoteUserWorkspaceFolder : public THalvernRemoteUserWorkspaceAbstractFolder {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceFolder)
 public:
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  // The tenant's name.
  const std::string& Tenant() const { return FTenant; }
  void SetTenant(std::string value) { FTenant = std::move(value); }

  void Assign(const THalvernObject* source) override;

  // The folder's fields, then Name and Tenant.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  std::string FName;
  std::string FTenant;
};

// The root of the tree; it adds nothing to a folder.
class THalvernRemoteUserWorkspaceFileSpace : public THalvernRemoteUserWorkspaceAbstractFolder {
  HALVERN_CLASS(THalvernRemoteUserWorkspaceFileSpace)
};

// --- the profile -----------------------------------------------------------------

class THalvernRemoteUserWorkspace : public THalvernPersistent {
  HALVERN_CLASS(THalvernRemoteUserWorkspace)
 public:
  // The value every lookup gives an administrator.
  static constexpr int8_t kAdminPolicyValue = 127;

  bool CanChangePassword() const { return FCanChangePassword; }
  void SetCanChangePassword(bool value) { FCanChangePassword = value; }
  const std::string& EMail() const { return FEMail; }
  void SetEMail(std::string value) { FEMail = std::move(value); }
  THalvernRemoteUserWorkspaceFileSpace& FileSpace() { return FFileSpace; }
  const THalvernRemoteUserWorkspaceFileSpace& FileSpace() const { return FFileSpace; }
  const std::string& FirstName() const { return FFirstName; }
  void SetFirstName(std::string value) { FFirstName = std::move(value); }
  bool Admin() const { return FAdmin; }
  void SetAdmin(bool value) { FAdmin = value; }
  const std::string& Lastname() const { return FLastname; }
  void SetLastname(std::string value) { FLastname = std::move(value); }
  const std::string& MiddleName() const { return FMiddleName; }
  void SetMiddleName(std::string value) { FMiddleName = std::move(value); }
  const std::string& Site() const { return FSite; }
  void SetSite(std::string value) { FSite = std::move(value); }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(std::string value) { FUserName = std::move(value); }
  // The tenant's name; empty for users without a tenant.
  const std::string& Tenant() const { return FTenant; }
  void SetTenant(std::string value) { FTenant = std::move(value); }

  // Administrator of the whole installation: Admin without a tenant.
  bool IsAdmin() const { return FAdmin && FTenant.empty(); }
  // Administrator of one tenant.
  bool IsSubAdmin() const { return FAdmin && !FTenant.empty(); }
  // A profile has been received.
  bool Available() const { return !FUserName.empty(); }

  // 127 for administrators; otherwise the value of the named permission of
  // the file with that ID (the file space itself for its own ID), -1 when
  // there is no such file or permission.
  int8_t GetPolicyValue(const TGUID& id, std::string_view policy_name) const;
  // The same for the file's ID; -1 for no file unless an administrator asks.
  int8_t GetPolicyValue(const THalvernRemoteUserWorkspaceAbstractFile* file,
                        std::string_view policy_name) const;
  // The same for a file of the workspace the profile was made from, by its ID.
  int8_t GetPolicyValue(const THalvernRemoteWorkspaceAbstractFile& file,
                        std::string_view policy_name) const;

  // Empties the file tree; names, flags and the file space's own ID and
  // permissions stay.
  void Clear() { FFileSpace.Clear(); }

  // UserName, Lastname, MiddleName, FirstName, EMail, Site, the file space's
  // fields, Admin, Tenant, CanChangePassword.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  bool FCanChangePassword = true;
  std::string FEMail;
  THalvernRemoteUserWorkspaceFileSpace FFileSpace;
  std::string FFirstName;
  bool FAdmin = false;
  std::string FLastname;
  std::string FMiddleName;
  std::string FSite;
  std::string FUserName;
  std::string FTenant;
};

// Enters the profile and its list items in the class registry, so that a
// login reply can be read. Safe to call more than once and from any thread.
void RegisterUserProfileClasses();
