/*
 * Defines the data model of a remote workspace: tenants, users and user groups as parties; access
 * entries that give one party a list of permissions; and a tree of folders and documents under a
 * single file space, all held by the workspace storage. Setters route each value through Change.
 * Each class reads and writes its tags after those of its base class, and AfterPlayback checks
 * names and file name parts once a change log entry has been applied. Assign copies another
 * object's values through the setters, mapping parties and tenants of another workspace onto those
 * with the same ID here. A stored data format release newer than this program's own is refused.
 */
#include "data/HalvernRemoteWorkspace.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "data/HalvernDataChangeLog.h"
#include "data/HalvernDataObjectStreaming.h"
#include "data/HalvernDataRegistries.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernText.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceParty, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceTenant, THalvernRemoteWorkspaceParty)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUser, THalvernRemoteWorkspaceParty)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserGroup, THalvernRemoteWorkspaceParty)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspacePermission, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceAccess, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserAccess, THalvernRemoteWorkspaceAccess)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserGroupAccess, THalvernRemoteWorkspaceAccess)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceAbstractFile, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceDocument, THalvernRemoteWorkspaceAbstractFile)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceAbstractFolder,
                              THalvernRemoteWorkspaceAbstractFile)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceFolder, THalvernRemoteWorkspaceAbstractFolder)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceFileSpace,
                              THalvernRemoteWorkspaceAbstractFolder)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspace, THalvernDataStorage)

namespace {

// The four numeric fields of a release; missing or non-numeric ones are 0.
std::vector<long> ReleaseFields(const std::string& release) {
  // There are always four fields, so a shorter release compares as if padded with zeros: "2.1"
  // becomes 2,1,0,0.
  std::vector<long> fields(4, 0);
  std::istringstream text(release);
  std::string field;
  // getline splits at each '.', and any field after the fourth is ignored.
  for (size_t i = 0; i < fields.size() && std::getline(text, field, '.'); ++i) {
    try {
      size_t used = 0;
      // stol throws on empty or non-numeric text and on values out of range, which leaves the
      // field at 0.
      const long value = std::stol(field, &used);
      // A field counts only when stol used all of it: "3a" parses as 3 with 1 of 2 characters
      // used, so the field stays 0.
      if (used == field.size()) fields[i] = value;
    } catch (const std::exception&) {
    }
  }
  return fields;
}

// Each user's password is kept bit-inverted in the stored form, as the
// configuration file keeps its password: not readable at a glance.
std::string TransformPassword(const std::string& text) {
  // The inversion works on UTF-16 units, not bytes. ReadProperties and WriteProperties both apply
  // this same function.
  std::u16string units = Utf8ToUtf16(text);
  for (char16_t& unit : units) unit = static_cast<char16_t>(~unit);
  return Utf16ToUtf8(units);
}

// Rejects any part containing '/', '\\' or "..", so a prefix or extension joined into FileName
// cannot point into another folder. "a/b" and "..x" fail; "a.b" passes.
bool IsSafeFilePart(const std::string& part) {
  return part.find('/') == std::string::npos && part.find('\\') == std::string::npos &&
         part.find("..") == std::string::npos;
}

void CheckFilePart(const std::string& part) {
  // Setters call this before Change, so a rejected value throws and the field keeps its old value.
  if (!IsSafeFilePart(part)) {
    throw EHalvernException("\"" + part + "\" darf weder \"/\", \"\\\" noch \"..\" enthalten.");
  }
}

// After a modification or insertion was played back: the name must still be
// free in the item's list, which the item's own list class checks.
template <class TList, class TItem>
void CheckNameAfterPlayback(const TItem& item, int kind, const std::string& name) {
  // Only a modification or an insertion can bring a new name into a list; any other kind returns
  // at once.
  if (kind != okModification && kind != okInsertion) return;
  // A file flagged removed takes part in no clash.
  const auto* file = dynamic_cast<const THalvernRemoteWorkspaceAbstractFile*>(&item);
  if (file != nullptr && file->Removed()) return;
  // Only an item held directly in a list of type TList is checked; an item with any other owner
  // passes.
  const auto* list = dynamic_cast<const TList*>(item.Owner());
  if (list == nullptr) return;
  // A false answer from the list's Validate becomes a semantic conflict for the played-back entry,
  // not a reader error.
  if (!list->Validate(&item, name)) {
    throw EHalvernDataConflict(
        ctSemanticConflict, HalvernBuiltInFormat("Der Name \"%s\" ist bereits vorhanden", {name}));
  }
}

// Assigns another list's content unless it already has the same items; the
// list's change marks its owner changed.
void ChangeList(THalvernDataList& list, const THalvernDataList& value) {
  // Comparing the items first skips Assign, and so any change mark, when nothing differs. The
  // identity test keeps Assign from overwriting the list it reads from.
  if (&list == &value || list.Items() == value.Items()) return;
  list.Assign(&value);
}

// The user's descriptive strings, in stored order.
constexpr const char* kUserDetails[] = {"LastName", "MiddleName", "FirstName",
                                        "EMail",    "Remark",     "Site"};

}  // namespace

// Compares the four numeric fields left to right, as std::vector's < does. With an own release of
// "3.10", a stored "3.2" gives 3,2,0,0 against 3,10,0,0 and loads, while "4" throws. An empty or
// unreadable release is 0,0,0,0, which never compares greater, so it never throws.
void HalvernCheckDataformatRelease(const std::string& stored) {
  if (ReleaseFields(stored) > ReleaseFields(kHalvernWorkspaceDataformat)) {
    throw EDataFormatError(HalvernBuiltInFormat(
        "Neues Datenformat \"%s\" erkannt, aber diese Ferulan Version erwartet Datenformat "
        "\"%s\". Bitte updaten Sie Ferulan.",
        {stored, kHalvernWorkspaceDataformat}));
  }
}

// --- parties --------------------------------------------------------------------------

void THalvernRemoteWorkspaceParty::SetEnabled(bool value) {
  Change(FEnabled, value);
}
void THalvernRemoteWorkspaceParty::SetName(const std::string& value) {
  Change(FName, value);
}
THalvernRemoteWorkspace* THalvernRemoteWorkspaceParty::Workspace() const {
  return dynamic_cast<THalvernRemoteWorkspace*>(Storage());
}
// Null while the workspace is being cleared (dssClearing) or has no file space yet; otherwise the
// workspace itself.
THalvernRemoteWorkspace* THalvernRemoteWorkspaceParty::WorkspaceToTidy() const {
  THalvernRemoteWorkspace* workspace = Workspace();
  if (workspace == nullptr || workspace->InState(dssClearing)) return nullptr;
  return workspace->FileSpaceOrNull() != nullptr ? workspace : nullptr;
}
// The base playback handling runs first. Then a clash of FName with another entry of the party's
// list throws a semantic conflict.
void THalvernRemoteWorkspaceParty::AfterPlayback(int kind, THalvernDataList* list) {
  THalvernDataObject::AfterPlayback(kind, list);
  CheckNameAfterPlayback<THalvernRemoteWorkspacePartyList>(*this, kind, FName);
}
// Does not call the base ClearProperties. It resets Enabled to true, the same default the reader
// and the writer use.
void THalvernRemoteWorkspaceParty::ClearProperties() {
  FEnabled = true;
  FName.clear();
}
void THalvernRemoteWorkspaceParty::InitProperties() {
  THalvernDataObject::InitProperties();
  FEnabled = true;
}
void THalvernRemoteWorkspaceParty::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  FName = reader.ReadString("Name");
  // Reader and writer share the default true, so both sides agree on what a missing Enabled tag
  // means.
  FEnabled = reader.ReadBoolean("Enabled", true);
}
void THalvernRemoteWorkspaceParty::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteString("Name", FName);
  writer.WriteBoolean("Enabled", FEnabled, true);
}

void THalvernRemoteWorkspaceTenant::SetDescription(const std::string& value) {
  Change(FDescription, value);
}
void THalvernRemoteWorkspaceTenant::ClearProperties() {
  THalvernRemoteWorkspaceParty::ClearProperties();
  FDescription.clear();
}
void THalvernRemoteWorkspaceTenant::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceParty::ReadProperties(reader);
  FDescription = reader.ReadString("Description", "");
}
void THalvernRemoteWorkspaceTenant::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceParty::WriteProperties(writer);
  writer.WriteString("Description", FDescription, "");
}

// Memberships is made with OwnList(false), like a group's Members list, while the lists that hold
// the workspace's own objects pass true.
THalvernRemoteWorkspaceUser::THalvernRemoteWorkspaceUser(THalvernDataAbstractObject* owner,
                                                         const TGUID& id)
    : THalvernRemoteWorkspaceParty(owner, id),
      FMemberships(OwnList<THalvernRemoteWorkspaceUserGroupList>(false)) {}

void THalvernRemoteWorkspaceUser::SetCanChangePassword(bool value) {
  Change(FCanChangePassword, value);
}
void THalvernRemoteWorkspaceUser::SetPassword(const std::string& value) {
  Change(FPassword, value);
}
// FDetails is indexed by TDetail; each named setter below only picks its index.
void THalvernRemoteWorkspaceUser::SetDetail(TDetail detail, const std::string& value) {
  Change(FDetails[detail], value);
}
void THalvernRemoteWorkspaceUser::SetLastName(const std::string& value) {
  SetDetail(kLastName, value);
}
void THalvernRemoteWorkspaceUser::SetMiddleName(const std::string& value) {
  SetDetail(kMiddleName, value);
}
void THalvernRemoteWorkspaceUser::SetFirstName(const std::string& value) {
  SetDetail(kFirstName, value);
}
void THalvernRemoteWorkspaceUser::SetEMail(const std::string& value) {
  SetDetail(kEMail, value);
}
void THalvernRemoteWorkspaceUser::SetRemark(const std::string& value) {
  SetDetail(kRemark, value);
}
void THalvernRemoteWorkspaceUser::SetSite(const std::string& value) {
  SetDetail(kSite, value);
}
void THalvernRemoteWorkspaceUser::SetAdmin(bool value) {
  Change(FAdmin, value);
}
void THalvernRemoteWorkspaceUser::SetTenant(THalvernRemoteWorkspaceTenant* value) {
  Change(FTenant, value);
}
void THalvernRemoteWorkspaceUser::SetUserType(TFRLUserType value) {
  Change(FUserType, value);
}
std::string THalvernRemoteWorkspaceUser::UserTypeAsString() const {
  // Each text goes through HalvernBuiltInText. A value outside the six cases falls through to an
  // empty string.
  switch (FUserType) {
    case utTeacher:
      return HalvernBuiltInText("Lehrer");
    case utStudent:
      return HalvernBuiltInText("Schüler");
    case utClass:
      return HalvernBuiltInText("Klasse");
    case utAdmin:
      return HalvernBuiltInText("Administrator");
    case utStaff:
      return HalvernBuiltInText("Mitarbeiter");
    case utGast:
      return HalvernBuiltInText("Gast");
  }
  return "";
}
void THalvernRemoteWorkspaceUser::SetMemberships(const THalvernDataList& value) {
  ChangeList(FMemberships, value);
}
void THalvernRemoteWorkspaceUser::InitProperties() {
  THalvernRemoteWorkspaceParty::InitProperties();
  FCanChangePassword = false;
}
void THalvernRemoteWorkspaceUser::ClearProperties() {
  THalvernRemoteWorkspaceParty::ClearProperties();
  FPassword.clear();
  FDetails = {};
  FAdmin = false;
  // True here, matching the reader's default for a missing tag, while InitProperties sets it to
  // false.
  FCanChangePassword = true;
  FTenant = nullptr;
  FUserType = utTeacher;
}
void THalvernRemoteWorkspaceUser::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceParty::ReadProperties(reader);
  // The password is held untransformed in memory, and ValidateUser compares against that form.
  FPassword = TransformPassword(reader.ReadString("Password", ""));
  // kUserDetails[i] names the tag for FDetails[i], so the order of the TDetail values (kLastName
  // first) must match that array. A missing tag reads as empty.
  for (size_t i = 0; i < FDetails.size(); ++i) FDetails[i] = reader.ReadString(kUserDetails[i], "");
  reader.ReadDataList("Memberships", FMemberships);
  FAdmin = reader.ReadBoolean("IsAdmin", false);
  FCanChangePassword = reader.ReadBoolean("CanChangePassword", true);
  FTenant = reader.ReadDataObjectRefAs<THalvernRemoteWorkspaceTenant>("Tenant");
  // The stored byte is capped at utGast: any byte larger than utGast, such as 200, reads as
  // utGast.
  FUserType =
      static_cast<TFRLUserType>(std::min<uint8_t>(reader.ReadByte("UserRole", utTeacher), utGast));
}
void THalvernRemoteWorkspaceUser::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceParty::WriteProperties(writer);
  // The transformed form, not the one held in memory, is what the file contains.
  writer.WriteString("Password", TransformPassword(FPassword), "");
  for (size_t i = 0; i < FDetails.size(); ++i) writer.WriteString(kUserDetails[i], FDetails[i], "");
  writer.WriteDataList("Memberships", FMemberships);
  writer.WriteBoolean("IsAdmin", FAdmin, false);
  writer.WriteBoolean("CanChangePassword", FCanChangePassword, true);
  writer.WriteDataObjectRef("Tenant", FTenant);
  // utTeacher is the default on both sides, matching ClearProperties.
  writer.WriteByte("UserRole", FUserType, utTeacher);
}

THalvernRemoteWorkspaceUserGroup::THalvernRemoteWorkspaceUserGroup(
    THalvernDataAbstractObject* owner, const TGUID& id)
    : THalvernRemoteWorkspaceParty(owner, id),
      FMembers(OwnList<THalvernRemoteWorkspaceUserList>(false)) {}

void THalvernRemoteWorkspaceUserGroup::SetDescription(const std::string& value) {
  Change(FDescription, value);
}
void THalvernRemoteWorkspaceUserGroup::SetMembers(const THalvernDataList& value) {
  ChangeList(FMembers, value);
}
void THalvernRemoteWorkspaceUserGroup::SetTenant(THalvernRemoteWorkspaceTenant* value) {
  Change(FTenant, value);
}

void THalvernRemoteWorkspaceUserGroup::ClearProperties() {
  THalvernRemoteWorkspaceParty::ClearProperties();
  FDescription.clear();
  FTenant = nullptr;
}
void THalvernRemoteWorkspaceUserGroup::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceParty::ReadProperties(reader);
  FDescription = reader.ReadString("Description");
  reader.ReadDataList("Members", FMembers);
  FTenant = reader.ReadDataObjectRefAs<THalvernRemoteWorkspaceTenant>("Tenant");
}
void THalvernRemoteWorkspaceUserGroup::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceParty::WriteProperties(writer);
  writer.WriteString("Description", FDescription);
  writer.WriteDataList("Members", FMembers);
  writer.WriteDataObjectRef("Tenant", FTenant);
}

// --- permissions and access -------------------------------------------------------------

void THalvernRemoteWorkspacePermission::SetPolicyName(const std::string& value) {
  Change(FPolicyName, value);
}
void THalvernRemoteWorkspacePermission::SetValue(int32_t value) {
  Change(FValue, value);
}
void THalvernRemoteWorkspacePermission::Assign(const THalvernObject* source) {
  const auto* other = dynamic_cast<const THalvernRemoteWorkspacePermission*>(source);
  // A source that is not a permission, or is this object itself, goes to the base Assign.
  // Otherwise both values pass through the setters, so Change sees each one.
  if (other == nullptr || other == this) return THalvernDataObject::Assign(source);
  SetPolicyName(other->FPolicyName);
  SetValue(other->FValue);
}
void THalvernRemoteWorkspacePermission::ClearProperties() {
  FPolicyName.clear();
  FValue = 0;
}
void THalvernRemoteWorkspacePermission::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  FPolicyName = reader.ReadString("Policy", "");
  // Value uses 0 as its default both here and in WriteProperties.
  FValue = reader.ReadLongInt("Value", 0);
}
void THalvernRemoteWorkspacePermission::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteString("Policy", FPolicyName, "");
  writer.WriteLongInt("Value", FValue, 0);
}

THalvernRemoteWorkspaceAccess::THalvernRemoteWorkspaceAccess(THalvernDataAbstractObject* owner,
                                                             const TGUID& id)
    : THalvernDataObject(owner, id),
      FPermissions(OwnList<THalvernRemoteWorkspacePermissionList>(true)) {}

void THalvernRemoteWorkspaceAccess::SetPermissions(const THalvernDataList& value) {
  ChangeList(FPermissions, value);
}
void THalvernRemoteWorkspaceAccess::SetParty(THalvernRemoteWorkspaceParty* value) {
  Change(FParty, value);
}
void THalvernRemoteWorkspaceAccess::Assign(const THalvernObject* source) {
  const auto* other = dynamic_cast<const THalvernRemoteWorkspaceAccess*>(source);
  if (other == nullptr || other == this) return THalvernDataObject::Assign(source);
  // A party of another workspace becomes the one of the same ID in this one.
  THalvernRemoteWorkspaceParty* party = other->FParty;
  // Only an access held in a remote workspace maps the party; otherwise the source's party pointer
  // is kept as it is.
  if (auto* workspace = dynamic_cast<THalvernRemoteWorkspace*>(Storage())) {
    // The class of the source's party decides which list is searched: UserGroups for a group,
    // Users for anything else, including null.
    const bool group = dynamic_cast<const THalvernRemoteWorkspaceUserGroup*>(party) != nullptr;
    const THalvernDataList& parties =
        group ? static_cast<const THalvernDataList&>(workspace->UserGroups()) : workspace->Users();
    // The dynamic_cast turns any result that is not a party into null before SetParty.
    party = dynamic_cast<THalvernRemoteWorkspaceParty*>(ResolveForeign(parties, party));
  }
  SetParty(party);
  // The permissions go through ChangeList, so an equal list is left untouched.
  SetPermissions(other->FPermissions);
}
void THalvernRemoteWorkspaceAccess::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  // The party is not read here. Each subclass reads it after the permissions, under its own tag:
  // "User" or "UserGroup".
  reader.ReadDataList("Permissions", FPermissions);
}
void THalvernRemoteWorkspaceAccess::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteDataList("Permissions", FPermissions);
}

// Null when FParty holds no user, for example a group set through SetParty.
THalvernRemoteWorkspaceUser* THalvernRemoteWorkspaceUserAccess::User() const {
  return dynamic_cast<THalvernRemoteWorkspaceUser*>(FParty);
}
THalvernRemoteWorkspaceUserGroup* THalvernRemoteWorkspaceUserGroupAccess::UserGroup() const {
  return dynamic_cast<THalvernRemoteWorkspaceUserGroup*>(FParty);
}
void THalvernRemoteWorkspaceUserAccess::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceAccess::ReadProperties(reader);
  FParty = reader.ReadDataObjectRefAs<THalvernRemoteWorkspaceUser>("User");
}
void THalvernRemoteWorkspaceUserAccess::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceAccess::WriteProperties(writer);
  writer.WriteDataObjectRef("User", FParty);
}
void THalvernRemoteWorkspaceUserGroupAccess::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceAccess::ReadProperties(reader);
  FParty = reader.ReadDataObjectRefAs<THalvernRemoteWorkspaceUserGroup>("UserGroup");
}
void THalvernRemoteWorkspaceUserGroupAccess::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceAccess::WriteProperties(writer);
  writer.WriteDataObjectRef("UserGroup", FParty);
}

// --- files --------------------------------------------------------------------------------

THalvernRemoteWorkspaceAbstractFile::THalvernRemoteWorkspaceAbstractFile(
    THalvernDataAbstractObject* owner, const TGUID& id)
    : THalvernDataObject(owner, id),
      FUserAccess(OwnList<THalvernRemoteWorkspaceUserAccessList>(true)),
      FUserGroupAccess(OwnList<THalvernRemoteWorkspaceUserGroupAccessList>(true)) {}

void THalvernRemoteWorkspaceAbstractFile::SetEnabled(bool value) {
  Change(FEnabled, value);
}
void THalvernRemoteWorkspaceAbstractFile::SetRemoved(bool value) {
  Change(FRemoved, value);
}
void THalvernRemoteWorkspaceAbstractFile::SetUserAccess(const THalvernDataList& value) {
  ChangeList(FUserAccess, value);
}
void THalvernRemoteWorkspaceAbstractFile::SetUserGroupAccess(const THalvernDataList& value) {
  ChangeList(FUserGroupAccess, value);
}
THalvernRemoteWorkspace* THalvernRemoteWorkspaceAbstractFile::Workspace() const {
  return dynamic_cast<THalvernRemoteWorkspace*>(Storage());
}
void THalvernRemoteWorkspaceAbstractFile::Assign(const THalvernObject* source) {
  const auto* other = dynamic_cast<const THalvernRemoteWorkspaceAbstractFile*>(source);
  // Shares the pattern of the other Assign methods. Descendant Assigns call this first and then
  // copy their own fields.
  if (other == nullptr || other == this) return THalvernDataObject::Assign(source);
  SetEnabled(other->FEnabled);
  SetRemoved(other->FRemoved);
  SetUserAccess(other->FUserAccess);
  SetUserGroupAccess(other->FUserGroupAccess);
}

THalvernRemoteWorkspaceAbstractFolder* THalvernRemoteWorkspaceAbstractFile::Parent() const {
  // A file sits in a list owned by a folder, so its parent is that list's owner. The result is
  // null when the file is not in a list, or when the list's owner is not a folder.
  const auto* list = dynamic_cast<const THalvernDataList*>(Owner());
  return list == nullptr ? nullptr
                         : dynamic_cast<THalvernRemoteWorkspaceAbstractFolder*>(list->Owner());
}

THalvernRemoteWorkspaceAccess* THalvernRemoteWorkspaceAbstractFile::AccessOf(
    const THalvernRemoteWorkspaceParty* party) const {
  // The party's kind picks the access list to search. A party of neither kind, or null, gives
  // null, since dynamic_cast of null is null.
  if (auto* user = dynamic_cast<const THalvernRemoteWorkspaceUser*>(party)) {
    return FUserAccess.Find(user);
  }
  if (auto* group = dynamic_cast<const THalvernRemoteWorkspaceUserGroup*>(party)) {
    return FUserGroupAccess.Find(group);
  }
  return nullptr;
}

// Does not call the base ClearProperties, and the access lists are not touched here.
void THalvernRemoteWorkspaceAbstractFile::ClearProperties() {
  FEnabled = true;
  FRemoved = false;
}
void THalvernRemoteWorkspaceAbstractFile::InitProperties() {
  THalvernDataObject::InitProperties();
  FEnabled = true;
}
void THalvernRemoteWorkspaceAbstractFile::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  FEnabled = reader.ReadBoolean("Enabled", true);
  FRemoved = reader.ReadBoolean("Removed", false);
  // The access lists are read after Enabled and Removed, in the same order WriteProperties writes
  // them.
  reader.ReadDataList("UserAccess", FUserAccess);
  reader.ReadDataList("UserGroupAccess", FUserGroupAccess);
}
void THalvernRemoteWorkspaceAbstractFile::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteBoolean("Enabled", FEnabled, true);
  writer.WriteBoolean("Removed", FRemoved, false);
  writer.WriteDataList("UserAccess", FUserAccess);
  writer.WriteDataList("UserGroupAccess", FUserGroupAccess);
}

void THalvernRemoteWorkspaceDocument::SetName(const std::string& value) {
  Change(FName, value);
}
void THalvernRemoteWorkspaceDocument::SetDescription(const std::string& value) {
  Change(FDescription, value);
}
void THalvernRemoteWorkspaceDocument::SetFilePrefix(const std::string& value) {
  // The check comes before Change, so a prefix or extension with '/', '\\' or ".." is never stored
  // through these setters.
  CheckFilePart(value);
  Change(FFilePrefix, value);
}
void THalvernRemoteWorkspaceDocument::SetFileExtension(const std::string& value) {
  CheckFilePart(value);
  Change(FFileExtension, value);
}
// Builds root/prefix-id.extension. With root "files", prefix "doc" and extension "pdf", the result
// is "files/doc-<id>.pdf".
std::string THalvernRemoteWorkspaceDocument::FileName() const {
  std::string id = ID().ToString();
  // Drops the first and last characters of the ID string, the braces of its "{...}" form.
  id = id.substr(1, id.size() - 2);
  const THalvernRemoteWorkspace* workspace = Workspace();
  const std::string root = workspace != nullptr ? workspace->RootFolder() : "";
  const std::string name = FFilePrefix + "-" + id + "." + FFileExtension;
  // With no workspace, or an empty RootFolder, the name has no folder part.
  return root.empty() ? name : root + "/" + name;
}
void THalvernRemoteWorkspaceDocument::AfterPlayback(int kind, THalvernDataList* list) {
  THalvernRemoteWorkspaceAbstractFile::AfterPlayback(kind, list);
  // The file name parts are checked here because ReadProperties lets them pass during playback. A
  // bad prefix or extension therefore becomes a semantic conflict for the entry.
  if (!HasSafeFileName()) throw EHalvernDataConflict(ctSemanticConflict, UnsafeFileNameText());
  CheckNameAfterPlayback<THalvernRemoteWorkspaceDocumentList>(*this, kind, FName);
}
void THalvernRemoteWorkspaceDocument::Assign(const THalvernObject* source) {
  // The base copies the shared file fields first, even from a source that is not a document. The
  // document fields follow only when the source is a document other than this one.
  THalvernRemoteWorkspaceAbstractFile::Assign(source);
  const auto* other = dynamic_cast<const THalvernRemoteWorkspaceDocument*>(source);
  if (other == nullptr || other == this) return;
  SetName(other->FName);
  SetDescription(other->FDescription);
  // These setters check their parts, so a source document with a bad prefix or extension throws
  // after Name and Description have already been set.
  SetFilePrefix(other->FFilePrefix);
  SetFileExtension(other->FFileExtension);
}
void THalvernRemoteWorkspaceDocument::ClearProperties() {
  THalvernRemoteWorkspaceAbstractFile::ClearProperties();
  FName.clear();
  FDescription.clear();
  FFilePrefix.clear();
  FFileExtension.clear();
}
void THalvernRemoteWorkspaceDocument::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceAbstractFile::ReadProperties(reader);
  FName = reader.ReadString("Name");
  FDescription = reader.ReadString("Description", "");
  FFilePrefix = reader.ReadString("FilePrefix", "");
  FFileExtension = reader.ReadString("FileExtension", "");
  // A playback reports it as a conflict once the entry is read (AfterPlayback).
  const THalvernDataStorage* storage = Storage();
  const bool playback = storage != nullptr && storage->InState(dssPlayback);
  // Outside playback, such as loading a file whose prefix is "a/b", the whole read fails with a
  // reader error.
  if (!HasSafeFileName() && !playback) throw EHalvernDataObjectReaderError(UnsafeFileNameText());
}
bool THalvernRemoteWorkspaceDocument::HasSafeFileName() const {
  return IsSafeFilePart(FFilePrefix) && IsSafeFilePart(FFileExtension);
}
std::string THalvernRemoteWorkspaceDocument::UnsafeFileNameText() const {
  // The message names the document by FName, not by its file name parts.
  return HalvernBuiltInFormat("\"%s\": unzulässiger Dateiname", {FName});
}
void THalvernRemoteWorkspaceDocument::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceAbstractFile::WriteProperties(writer);
  writer.WriteString("Name", FName);
  writer.WriteString("Description", FDescription, "");
  writer.WriteString("FilePrefix", FFilePrefix, "");
  writer.WriteString("FileExtension", FFileExtension, "");
}

THalvernRemoteWorkspaceAbstractFolder::THalvernRemoteWorkspaceAbstractFolder(
    THalvernDataAbstractObject* owner, const TGUID& id)
    : THalvernRemoteWorkspaceAbstractFile(owner, id),
      FDocuments(OwnList<THalvernRemoteWorkspaceDocumentList>(true)),
      FFolders(OwnList<THalvernRemoteWorkspaceFolderList>(true)) {}

void THalvernRemoteWorkspaceAbstractFolder::SetDocuments(const THalvernDataList& value) {
  ChangeList(FDocuments, value);
}
void THalvernRemoteWorkspaceAbstractFolder::SetFolders(const THalvernDataList& value) {
  ChangeList(FFolders, value);
}
void THalvernRemoteWorkspaceAbstractFolder::Assign(const THalvernObject* source) {
  // As in Document::Assign, the base fields are copied for any source, and the lists only from
  // another folder.
  THalvernRemoteWorkspaceAbstractFile::Assign(source);
  const auto* other = dynamic_cast<const THalvernRemoteWorkspaceAbstractFolder*>(source);
  if (other == nullptr || other == this) return;
  SetDocuments(other->FDocuments);
  SetFolders(other->FFolders);
}

void THalvernRemoteWorkspaceAbstractFolder::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceAbstractFile::ReadProperties(reader);
  // Folders are read before documents, the same order WriteProperties writes them.
  reader.ReadDataList("Folders", FFolders);
  reader.ReadDataList("Documents", FDocuments);
}
void THalvernRemoteWorkspaceAbstractFolder::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceAbstractFile::WriteProperties(writer);
  writer.WriteDataList("Folders", FFolders);
  writer.WriteDataList("Documents", FDocuments);
}

void THalvernRemoteWorkspaceFolder::SetName(const std::string& value) {
  Change(FName, value);
}
void THalvernRemoteWorkspaceFolder::SetTenant(THalvernRemoteWorkspaceTenant* value) {
  Change(FTenant, value);
}
void THalvernRemoteWorkspaceFolder::AfterPlayback(int kind, THalvernDataList* list) {
  THalvernRemoteWorkspaceAbstractFolder::AfterPlayback(kind, list);
  // Checks FName against the other folders of the owning folder list once an insertion or
  // modification has been played back.
  CheckNameAfterPlayback<THalvernRemoteWorkspaceFolderList>(*this, kind, FName);
}
void THalvernRemoteWorkspaceFolder::Assign(const THalvernObject* source) {
  THalvernRemoteWorkspaceAbstractFolder::Assign(source);
  const auto* other = dynamic_cast<const THalvernRemoteWorkspaceFolder*>(source);
  if (other == nullptr || other == this) return;
  SetName(other->FName);
  // A tenant of another workspace becomes the one of the same ID in this one.
  THalvernRemoteWorkspaceTenant* tenant = other->FTenant;
  // Without a workspace, the source's tenant pointer is kept as it is.
  if (THalvernRemoteWorkspace* workspace = Workspace()) {
    // Any result that is not a tenant becomes null before SetTenant.
    tenant =
        dynamic_cast<THalvernRemoteWorkspaceTenant*>(ResolveForeign(workspace->Tenants(), tenant));
  }
  SetTenant(tenant);
}
void THalvernRemoteWorkspaceFolder::ClearProperties() {
  THalvernRemoteWorkspaceAbstractFolder::ClearProperties();
  FName.clear();
  FTenant = nullptr;
}
void THalvernRemoteWorkspaceFolder::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernRemoteWorkspaceAbstractFolder::ReadProperties(reader);
  FName = reader.ReadString("Name");
  FTenant = reader.ReadDataObjectRefAs<THalvernRemoteWorkspaceTenant>("Tenant");
}
void THalvernRemoteWorkspaceFolder::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernRemoteWorkspaceAbstractFolder::WriteProperties(writer);
  writer.WriteString("Name", FName);
  writer.WriteDataObjectRef("Tenant", FTenant);
}

// --- workspace -----------------------------------------------------------------------------

THalvernRemoteWorkspace::THalvernRemoteWorkspace(int32_t readers_count)
    : THalvernDataStorage(readers_count),
      FTenants(OwnList<THalvernRemoteWorkspaceTenantList>(true)),
      FUsers(OwnList<THalvernRemoteWorkspaceUserList>(true)),
      FUserGroups(OwnList<THalvernRemoteWorkspaceUserGroupList>(true)),
      FFileSpace(HalvernMakeDataObject<THalvernRemoteWorkspaceFileSpace>(this)) {}

THalvernRemoteWorkspace::~THalvernRemoteWorkspace() {
  // Change tracking is locked first, so MarkChanged no longer marks the storage while objects are
  // freed, and the change log is locked as well. The file space is freed before Destroy stops the
  // saver and frees the remaining objects.
  LockChangeTracking();
  ChangeLog().Lock();
  FFileSpace.reset();
  Destroy();
}

std::unique_ptr<THalvernDataStorage> THalvernRemoteWorkspace::NewEmpty() const {
  // The background saver and the checked file load read into this empty copy, so it must be a
  // workspace in order to read the workspace tags.
  return std::make_unique<THalvernRemoteWorkspace>();
}

void THalvernRemoteWorkspace::CreateDefaultAdminUser() {
  // Does nothing when a user named "admin" already exists, whatever its Admin flag. Otherwise it
  // adds one with Admin set.
  if (FUsers.Find("admin") != nullptr) return;
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(FUsers, "admin")->SetAdmin(true);
}

bool THalvernRemoteWorkspace::ValidateUser(const std::string& user_name,
                                           const std::string& password) const {
  // Compares the password as held in memory. An unknown or disabled user fails.
  const THalvernRemoteWorkspaceUser* user = FUsers.Find(user_name);
  return user != nullptr && user->Enabled() && user->Password() == password;
}

void THalvernRemoteWorkspace::ClearProperties() {
  THalvernDataStorage::ClearProperties();
  // A cleared workspace reports this program's own data format release.
  FDataformatVersion = kHalvernWorkspaceDataformat;
}

void THalvernRemoteWorkspace::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataStorage::ReadProperties(reader);
  const std::string release = reader.ReadString("DataformatRelease", "");
  HalvernCheckDataformatRelease(release);
  reader.ReadDataList("Tenants", FTenants);
  reader.ReadDataList("Users", FUsers);
  reader.ReadDataList("UserGroups", FUserGroups);
  // ReadDataObject gets the current file space. When it returns a different object, the reader has
  // made a new one, which the storage keeps as loose.
  THalvernDataObject* read = reader.ReadDataObject("Filespace", FFileSpace.get());
  if (read != FFileSpace.get()) {
    auto* space = dynamic_cast<THalvernRemoteWorkspaceFileSpace*>(read);
    // Anything that is not a file space under "Filespace" fails the whole read.
    if (space == nullptr) throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    // The storage forgets the new object before FFileSpace takes it over, so only FFileSpace frees
    // it. The reset frees the old file space.
    ReleaseLoose(space);
    FFileSpace.reset(space);
  }
  // Runs after all lists and the file space have been read. The version set next means a read
  // always leaves this program's own release.
  MigratePermissions();
  FDataformatVersion = kHalvernWorkspaceDataformat;
}

void THalvernRemoteWorkspace::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataStorage::WriteProperties(writer);
  // Always writes this program's own release, never the one that was read.
  writer.WriteString("DataformatRelease", kHalvernWorkspaceDataformat);
  writer.WriteDataList("Tenants", FTenants);
  writer.WriteDataList("Users", FUsers);
  writer.WriteDataList("UserGroups", FUserGroups);
  writer.WriteDataObject("Filespace", FFileSpace.get());
}

// Registers the change log classes first, then nine classes of this file. Party, Access,
// AbstractFile, AbstractFolder and the workspace itself are not registered here.
void RegisterRemoteWorkspaceClasses() {
  RegisterDataChangeLogClasses();
  THalvernDataClassRegistry& registry = THalvernDataClassRegistry::Instance();
  registry.AddClass<THalvernRemoteWorkspaceDocument>();
  registry.AddClass<THalvernRemoteWorkspaceFileSpace>();
  registry.AddClass<THalvernRemoteWorkspaceFolder>();
  registry.AddClass<THalvernRemoteWorkspacePermission>();
  registry.AddClass<THalvernRemoteWorkspaceTenant>();
  registry.AddClass<THalvernRemoteWorkspaceUser>();
  registry.AddClass<THalvernRemoteWorkspaceUserAccess>();
  registry.AddClass<THalvernRemoteWorkspaceUserGroup>();
  registry.AddClass<THalvernRemoteWorkspaceUserGroupAccess>();
}
