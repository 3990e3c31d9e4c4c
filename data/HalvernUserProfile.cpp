/*
 * Streams, copies and searches the user profile and its tree of folders, documents and
 * permissions. Each class writes and reads its fields in a fixed order, first calling its base
 * class, and every list is read through ReadOwnedItems. That function empties the list, forces
 * ownership and rejects items of a foreign class, so the Item and Find casts can rely on the item
 * type. Lookups walk the tree depth first through the folder lists. GetPolicyValue answers 127 for
 * either kind of administrator and, for anyone else, the value stored on the matching file or -1.
 */
#include "data/HalvernUserProfile.h"

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"

HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspacePermissionList, THalvernArrayList)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspaceAbstractFileList, THalvernArrayList)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspaceDocumentList,
                     THalvernRemoteUserWorkspaceAbstractFileList)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspaceFolderList,
                     THalvernRemoteUserWorkspaceAbstractFileList)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspacePermission, THalvernPersistent)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteUserWorkspaceAbstractFile, THalvernPersistent)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspaceDocument, THalvernRemoteUserWorkspaceAbstractFile)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteUserWorkspaceAbstractFolder,
                              THalvernRemoteUserWorkspaceAbstractFile)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspaceFolder, THalvernRemoteUserWorkspaceAbstractFolder)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspaceFileSpace,
                     THalvernRemoteUserWorkspaceAbstractFolder)
HALVERN_DEFINE_CLASS(THalvernRemoteUserWorkspace, THalvernPersistent)

void RegisterUserProfileClasses() {
  // Only classes that appear as whole objects in a stream are entered: the list items that
  // ReadOwnedItems gets from ReadObject, and the profile itself. The lists and the file space are
  // read into existing members through ReadObjectProperties.
  THalvernClassRegistry& registry = THalvernClassRegistry::Instance();
  registry.AddClass(THalvernRemoteUserWorkspaceDocument::StaticClass());
  registry.AddClass(THalvernRemoteUserWorkspaceFolder::StaticClass());
  registry.AddClass(THalvernRemoteUserWorkspacePermission::StaticClass());
  registry.AddClass(THalvernRemoteUserWorkspace::StaticClass());
}

namespace {

// The collection form (published properties, count, items as object graphs)
// into a list that owns what it reads whatever the stream says, and that
// takes only items of `item_class`: the lookups cast the items, so an
// item of another class would be a trap.
void ReadOwnedItems(THalvernArrayList& list, THalvernObjectReader& reader,
                    const THalvernClass& item_class) {
  // Emptying first makes a second read replace the items instead of appending to them.
  list.Clear();
  // The qualified call reads only the base persistent fields; the virtual ReadFields of these
  // lists is the override that calls this function, so calling it would recurse without end.
  list.THalvernPersistent::ReadFields(reader);
  // Set after the published properties so that an ItemOwner value read from them is overridden and
  // the list frees every item read below.
  list.SetItemOwner(true);
  // A count of zero or less leaves the list empty.
  const int32_t count = reader.ReadLongInt();
  for (int32_t i = 0; i < count; ++i) {
    THalvernPersistent* item = reader.ReadObject();
    // A null item is let through and stored. A folder arriving in a document list is refused here,
    // because the Item and Find casts would otherwise turn it into nullptr.
    if (item != nullptr && !item->InheritsFrom(item_class)) {
      throw EHalvernPersistentError(kHalvernInvalidObjectGraph);
    }
    halvern_detail::StoreReadItem(reader, item, true, [&] { return list.Add(item); });
  }
}

// Whether `source` may be assigned to `target`: another object of the
// target's class (or of a descendant).
bool IsAssignable(const THalvernObject& target, const THalvernObject* source) {
  // Null and self-assignment are refused. The source may be of a descendant class but not of an
  // ancestor or sibling, so a folder's Assign ignores a file space: the file space descends from
  // the abstract folder, not from the folder.
  return source != nullptr && source != &target && source->InheritsFrom(target.ClassType());
}

}  // namespace

// --- lists -------------------------------------------------------------------

THalvernRemoteUserWorkspacePermission* THalvernRemoteUserWorkspacePermissionList::Item(
    int32_t index) const {
  // An item that is not a permission comes back as nullptr rather than a mistyped pointer.
  return dynamic_cast<THalvernRemoteUserWorkspacePermission*>(GetItem(index));
}

THalvernRemoteUserWorkspacePermission* THalvernRemoteUserWorkspacePermissionList::Find(
    std::string_view policy_name) const {
  for (THalvernObject* item : *this) {
    auto* permission = dynamic_cast<THalvernRemoteUserWorkspacePermission*>(item);
    if (permission != nullptr && permission->PolicyName() == policy_name) return permission;
  }
  return nullptr;
}

void THalvernRemoteUserWorkspacePermissionList::ReadFields(THalvernObjectReader& reader) {
  ReadOwnedItems(*this, reader, THalvernRemoteUserWorkspacePermission::StaticClass());
}

THalvernRemoteUserWorkspaceAbstractFile* THalvernRemoteUserWorkspaceAbstractFileList::FindFile(
    const TGUID& id) const {
  for (THalvernObject* item : *this) {
    auto* file = dynamic_cast<THalvernRemoteUserWorkspaceAbstractFile*>(item);
    if (file != nullptr && file->ID() == id) return file;
  }
  return nullptr;
}

THalvernRemoteUserWorkspaceDocument* THalvernRemoteUserWorkspaceDocumentList::Item(
    int32_t index) const {
  return dynamic_cast<THalvernRemoteUserWorkspaceDocument*>(GetItem(index));
}

THalvernRemoteUserWorkspaceDocument* THalvernRemoteUserWorkspaceDocumentList::Find(
    const TGUID& id) const {
  // The base FindFile stops at the first matching ID; if that item is not a document, the result
  // is nullptr and no later item is tried.
  return dynamic_cast<THalvernRemoteUserWorkspaceDocument*>(FindFile(id));
}

void THalvernRemoteUserWorkspaceDocumentList::ReadFields(THalvernObjectReader& reader) {
  ReadOwnedItems(*this, reader, THalvernRemoteUserWorkspaceDocument::StaticClass());
}

THalvernRemoteUserWorkspaceFolder* THalvernRemoteUserWorkspaceFolderList::Item(
    int32_t index) const {
  return dynamic_cast<THalvernRemoteUserWorkspaceFolder*>(GetItem(index));
}

THalvernRemoteUserWorkspaceFolder* THalvernRemoteUserWorkspaceFolderList::Find(
    const TGUID& id) const {
  return dynamic_cast<THalvernRemoteUserWorkspaceFolder*>(FindFile(id));
}

void THalvernRemoteUserWorkspaceFolderList::ReadFields(THalvernObjectReader& reader) {
  ReadOwnedItems(*this, reader, THalvernRemoteUserWorkspaceFolder::StaticClass());
}

// --- permission --------------------------------------------------------------

THalvernRemoteUserWorkspacePermission::THalvernRemoteUserWorkspacePermission(
    std::string policy_name, int8_t policy_value)
    : FPolicyName(std::move(policy_name)), FPolicyValue(policy_value) {}

void THalvernRemoteUserWorkspacePermission::Assign(const THalvernObject* source) {
  if (!IsAssignable(*this, source)) return;
  // The static_cast holds because IsAssignable has confirmed that the source inherits from this
  // object's class.
  const auto& other = static_cast<const THalvernRemoteUserWorkspacePermission&>(*source);
  FPolicyName = other.FPolicyName;
  FPolicyValue = other.FPolicyValue;
}

void THalvernRemoteUserWorkspacePermission::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteString(std::string_view(FPolicyName));
  // The 8-bit value is widened with its sign, so -1 is written as the LongInt -1.
  writer.WriteLongInt(FPolicyValue);
}

void THalvernRemoteUserWorkspacePermission::ReadFields(THalvernObjectReader& reader) {
  FPolicyName = reader.ReadString();
  // The value travels as 32 bits but is kept in 8: 200 comes back as -56.
  FPolicyValue = static_cast<int8_t>(reader.ReadLongInt());
}

// --- files and folders ---------------------------------------------------------

int8_t THalvernRemoteUserWorkspaceAbstractFile::GetPolicyValue(std::string_view policy_name) const {
  // Only this file's own permissions count; nothing is taken from enclosing folders.
  const THalvernRemoteUserWorkspacePermission* permission = FPermissions.Find(policy_name);
  // A missing permission and one stored as -1 give the same answer.
  return permission != nullptr ? permission->PolicyValue() : -1;
}

void THalvernRemoteUserWorkspaceAbstractFile::Assign(const THalvernObject* source) {
  if (!IsAssignable(*this, source)) return;
  const auto& other = static_cast<const THalvernRemoteUserWorkspaceAbstractFile&>(*source);
  FID = other.FID;
  FPermissions.Assign(&other.FPermissions);
}

void THalvernRemoteUserWorkspaceAbstractFile::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteGuid(FID);
  writer.WriteObjectProperties(&FPermissions);
}

void THalvernRemoteUserWorkspaceAbstractFile::ReadFields(THalvernObjectReader& reader) {
  FID = reader.ReadGuid();
  reader.ReadObjectProperties(FPermissions);
}

void THalvernRemoteUserWorkspaceDocument::Assign(const THalvernObject* source) {
  if (!IsAssignable(*this, source)) return;
  // The base call repeats the IsAssignable check with the same outcome and copies ID and
  // permissions; the two strings are added after it.
  THalvernRemoteUserWorkspaceAbstractFile::Assign(source);
  const auto& other = static_cast<const THalvernRemoteUserWorkspaceDocument&>(*source);
  FDescription = other.FDescription;
  FName = other.FName;
}

void THalvernRemoteUserWorkspaceDocument::WriteFields(THalvernObjectWriter& writer) {
  // Must stay in the order ReadFields uses: base fields, Description, Name. Swapping two writes
  // would read Name into Description.
  THalvernRemoteUserWorkspaceAbstractFile::WriteFields(writer);
  writer.WriteString(std::string_view(FDescription));
  writer.WriteString(std::string_view(FName));
}

void THalvernRemoteUserWorkspaceDocument::ReadFields(THalvernObjectReader& reader) {
  THalvernRemoteUserWorkspaceAbstractFile::ReadFields(reader);
  FDescription = reader.ReadString();
  FName = reader.ReadString();
}

THalvernRemoteUserWorkspaceFolder* THalvernRemoteUserWorkspaceAbstractFolder::FindFolder(
    const TGUID& id) const {
  // Direct children are checked before any subfolder's tree, so a child wins over a grandchild
  // that has the same ID.
  if (THalvernRemoteUserWorkspaceFolder* folder = FFolders.Find(id)) return folder;
  for (THalvernObject* item : FFolders) {
    // Items that are not folders are skipped rather than recursed into.
    const auto* subfolder = dynamic_cast<const THalvernRemoteUserWorkspaceFolder*>(item);
    if (subfolder == nullptr) continue;
    if (THalvernRemoteUserWorkspaceFolder* folder = subfolder->FindFolder(id)) return folder;
  }
  return nullptr;
}

THalvernRemoteUserWorkspaceDocument* THalvernRemoteUserWorkspaceAbstractFolder::FindDocument(
    const TGUID& id) const {
  if (THalvernRemoteUserWorkspaceDocument* document = FDocuments.Find(id)) return document;
  for (THalvernObject* item : FFolders) {
    const auto* subfolder = dynamic_cast<const THalvernRemoteUserWorkspaceFolder*>(item);
    if (subfolder == nullptr) continue;
    if (THalvernRemoteUserWorkspaceDocument* document = subfolder->FindDocument(id)) {
      return document;
    }
  }
  return nullptr;
}

THalvernRemoteUserWorkspaceAbstractFile* THalvernRemoteUserWorkspaceAbstractFolder::FindFile(
    const TGUID& id) const {
  // The whole tree is searched for a folder first; the document search walks the tree again only
  // if no folder carries the ID.
  if (THalvernRemoteUserWorkspaceFolder* folder = FindFolder(id)) return folder;
  return FindDocument(id);
}

void THalvernRemoteUserWorkspaceAbstractFolder::Clear() {
  // Both lists own their items, so these are freed; the folder's own ID and permissions remain.
  FFolders.Clear();
  FDocuments.Clear();
}

void THalvernRemoteUserWorkspaceAbstractFolder::Assign(const THalvernObject* source) {
  if (!IsAssignable(*this, source)) return;
  THalvernRemoteUserWorkspaceAbstractFile::Assign(source);
  const auto& other = static_cast<const THalvernRemoteUserWorkspaceAbstractFolder&>(*source);
  FDocuments.Assign(&other.FDocuments);
  FFolders.Assign(&other.FFolders);
}

void THalvernRemoteUserWorkspaceAbstractFolder::WriteFields(THalvernObjectWriter& writer) {
  THalvernRemoteUserWorkspaceAbstractFile::WriteFields(writer);
  // Folders are written before documents, the reverse of the member order; ReadFields must keep
  // this order.
  writer.WriteObjectProperties(&FFolders);
  writer.WriteObjectProperties(&FDocuments);
}

void THalvernRemoteUserWorkspaceAbstractFolder::ReadFields(THalvernObjectReader& reader) {
  THalvernRemoteUserWorkspaceAbstractFile::ReadFields(reader);
  reader.ReadObjectProperties(FFolders);
  reader.ReadObjectProperties(FDocuments);
}

void THalvernRemoteUserWorkspaceFolder::Assign(const THalvernObject* source) {
  if (!IsAssignable(*this, source)) return;
  THalvernRemoteUserWorkspaceAbstractFolder::Assign(source);
  const auto& other = static_cast<const THalvernRemoteUserWorkspaceFolder&>(*source);
  FName = other.FName;
  // Tenant is a name string, so the copy shares no object with the source.
  FTenant = other.FTenant;
}

void THalvernRemoteUserWorkspaceFolder::WriteFields(THalvernObjectWriter& writer) {
  THalvernRemoteUserWorkspaceAbstractFolder::WriteFields(writer);
  writer.WriteString(std::string_view(FName));
  writer.WriteString(std::string_view(FTenant));
}

void THalvernRemoteUserWorkspaceFolder::ReadFields(THalvernObjectReader& reader) {
  THalvernRemoteUserWorkspaceAbstractFolder::ReadFields(reader);
  FName = reader.ReadString();
  FTenant = reader.ReadString();
}

// --- the profile -----------------------------------------------------------------

int8_t THalvernRemoteUserWorkspace::GetPolicyValue(const TGUID& id,
                                                   std::string_view policy_name) const {
  // Both kinds of administrator return before any lookup, so even an ID found nowhere in the tree
  // gives 127.
  if (IsAdmin() || IsSubAdmin()) return kAdminPolicyValue;
  // FindFile searches only below the file space, so the file space's own ID is matched here: that
  // ID resolves to the file space itself.
  const THalvernRemoteUserWorkspaceAbstractFile* file =
      id == FFileSpace.ID() ? &FFileSpace : FFileSpace.FindFile(id);
  return file != nullptr ? file->GetPolicyValue(policy_name) : -1;
}

int8_t THalvernRemoteUserWorkspace::GetPolicyValue(
    const THalvernRemoteUserWorkspaceAbstractFile* file, std::string_view policy_name) const {
  if (IsAdmin() || IsSubAdmin()) return kAdminPolicyValue;
  // A null file reaches the -1 only for a non-administrator, because the administrator check comes
  // first.
  return file != nullptr ? GetPolicyValue(file->ID(), policy_name) : -1;
}

int8_t THalvernRemoteUserWorkspace::GetPolicyValue(const THalvernRemoteWorkspaceAbstractFile& file,
                                                   std::string_view policy_name) const {
  // The workspace file and the profile file are linked only by their IDs; the administrator check
  // is left to the overload called here.
  return GetPolicyValue(file.ID(), policy_name);
}

void THalvernRemoteUserWorkspace::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteString(std::string_view(FUserName));
  writer.WriteString(std::string_view(FLastname));
  writer.WriteString(std::string_view(FMiddleName));
  writer.WriteString(std::string_view(FFirstName));
  writer.WriteString(std::string_view(FEMail));
  writer.WriteString(std::string_view(FSite));
  writer.WriteObjectProperties(&FFileSpace);
  // IsAdmin and IsSubAdmin combine this flag with Tenant: Admin true with an empty Tenant is an
  // installation administrator, and with a tenant name a sub-administrator.
  writer.WriteBoolean(FAdmin);
  writer.WriteString(std::string_view(FTenant));
  writer.WriteBoolean(FCanChangePassword);
}

// Must mirror WriteFields field by field, because the stream carries no field names; a change to
// one needs the same change to the other.
void THalvernRemoteUserWorkspace::ReadFields(THalvernObjectReader& reader) {
  FUserName = reader.ReadString();
  FLastname = reader.ReadString();
  FMiddleName = reader.ReadString();
  FFirstName = reader.ReadString();
  FEMail = reader.ReadString();
  FSite = reader.ReadString();
  // Reads into the existing member; the lists empty themselves first, so earlier folders and
  // documents are freed and replaced.
  reader.ReadObjectProperties(FFileSpace);
  FAdmin = reader.ReadBoolean();
  FTenant = reader.ReadString();
  FCanChangePassword = reader.ReadBoolean();
}
