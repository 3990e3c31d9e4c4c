/*
 * Gives each list of the remote workspace typed access and lookups on top of THalvernDataList.
 * Item casts the item at an index to the list's class, Find walks the items in list order and
 * returns the first match, and Validate asks NameIsFree whether any other item already carries a
 * name. Names are compared through HalvernWorkspaceSameName, which lowers ASCII and Latin-1
 * capitals in UTF-16 before comparing. The group, permission and access lookups are the
 * exceptions: they compare names exactly or by pointer. No lookup changes the list.
 */
#include "data/HalvernRemoteWorkspaceLists.h"

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernText.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceList, THalvernDataList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspacePartyList, THalvernRemoteWorkspaceList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceTenantList, THalvernRemoteWorkspacePartyList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserList, THalvernRemoteWorkspacePartyList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserGroupList,
                              THalvernRemoteWorkspacePartyList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceFolderList, THalvernRemoteWorkspaceList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceDocumentList, THalvernRemoteWorkspaceList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserAccessList, THalvernRemoteWorkspaceList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspaceUserGroupAccessList,
                              THalvernRemoteWorkspaceList)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernRemoteWorkspacePermissionList, THalvernRemoteWorkspaceList)

namespace {

// The Latin-1 capitals (U+00C0 to U+00DE but the multiplication sign) fold
// like the ASCII ones, so that "Pläne" and "PLÄNE" are one name.
std::u16string FoldCase(const std::string& text) {
  // Converting to UTF-16 first turns each Latin-1 letter into a single unit, so adding 0x20 is
  // enough: 'A' (0x41) becomes 'a' (0x61) and 'Ä' (U+00C4) becomes 'ä' (U+00E4); every other unit
  // is left as it is.
  std::u16string units = Utf8ToUtf16(text);
  for (char16_t& unit : units) {
    const bool ascii = unit >= u'A' && unit <= u'Z';
    const bool latin1 = unit >= 0xC0 && unit <= 0xDE && unit != 0xD7;
    if (ascii || latin1) unit = static_cast<char16_t>(unit + 0x20);
  }
  return units;
}

// Tries party, folder and document in that order; an item of any other class yields an empty name.
std::string NameOf(const THalvernDataObject* item) {
  if (const auto* party = dynamic_cast<const THalvernRemoteWorkspaceParty*>(item)) {
    return party->Name();
  }
  if (const auto* folder = dynamic_cast<const THalvernRemoteWorkspaceFolder*>(item)) {
    return folder->Name();
  }
  if (const auto* document = dynamic_cast<const THalvernRemoteWorkspaceDocument*>(item)) {
    return document->Name();
  }
  return "";
}

// Only files carry the removed flag, so tenants, users and groups are never skipped as removed.
bool IsRemovedFile(const THalvernDataObject* item) {
  const auto* file = dynamic_cast<const THalvernRemoteWorkspaceAbstractFile*>(item);
  return file != nullptr && file->Removed();
}

// The one check behind every Validate: no other item carries the name.
bool NameIsFree(const THalvernDataList& list, const THalvernDataObject* item,
                const std::string& name) {
  // Skipping the item itself lets a rename that only changes letter case pass, for example "Plan"
  // to "PLAN"; removed folders and documents are skipped too, so their names can be taken again.
  // Each call walks the whole list.
  for (const THalvernDataObject* other : list.Items()) {
    if (other == item || IsRemovedFile(other)) continue;
    if (HalvernWorkspaceSameName(NameOf(other), name)) return false;
  }
  return true;
}

// Yields nullptr when the item at `index` is of another class, because dynamic_cast fails instead
// of reinterpreting it.
template <class T>
T* ItemAs(const THalvernDataList& list, int32_t index) {
  return dynamic_cast<T*>(list.GetItem(index));
}

// A lookup only reads the list: it walks the items in place rather than
// through the copy that HalvernWorkspaceItems makes for callers that change it.
template <class T, class Match>
T* FirstOf(const THalvernDataList& list, Match match) {
  for (THalvernDataObject* item : list.Items()) {
    auto* typed = dynamic_cast<T*>(item);
    if (typed != nullptr && match(*typed)) return typed;
  }
  return nullptr;
}

}  // namespace

// Both sides are folded before the compare, so "Pläne" equals "PLÄNE", while "STRASSE" and
// "straße" still differ because folding never changes the length.
bool HalvernWorkspaceSameName(const std::string& a, const std::string& b) {
  return FoldCase(a) == FoldCase(b);
}

// Yields nullptr whenever the list's storage is not a workspace.
THalvernRemoteWorkspace* THalvernRemoteWorkspaceList::Workspace() const {
  return dynamic_cast<THalvernRemoteWorkspace*>(Storage());
}

bool THalvernRemoteWorkspacePartyList::Validate(const THalvernRemoteWorkspaceParty* party,
                                                const std::string& new_name) const {
  return NameIsFree(*this, party, new_name);
}

THalvernRemoteWorkspaceTenant* THalvernRemoteWorkspaceTenantList::Item(int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceTenant>(*this, index);
}
THalvernRemoteWorkspaceTenant* THalvernRemoteWorkspaceTenantList::Find(
    const std::string& name) const {
  // The first match in list order wins, so among names that differ only in letter case the earlier
  // item is returned.
  return FirstOf<THalvernRemoteWorkspaceTenant>(
      *this, [&](const auto& tenant) { return HalvernWorkspaceSameName(tenant.Name(), name); });
}

THalvernRemoteWorkspaceUser* THalvernRemoteWorkspaceUserList::Item(int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceUser>(*this, index);
}
THalvernRemoteWorkspaceUser* THalvernRemoteWorkspaceUserList::Find(const std::string& name) const {
  return FirstOf<THalvernRemoteWorkspaceUser>(
      *this, [&](const auto& user) { return HalvernWorkspaceSameName(user.Name(), name); });
}

THalvernRemoteWorkspaceUserGroup* THalvernRemoteWorkspaceUserGroupList::Item(int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceUserGroup>(*this, index);
}
THalvernRemoteWorkspaceUserGroup* THalvernRemoteWorkspaceUserGroupList::Find(
    const std::string& name) const {
  // Unlike Validate, this lookup is exact: a group "Admins" blocks a new group "admins" in
  // Validate, yet Find("admins") does not return it.
  return FirstOf<THalvernRemoteWorkspaceUserGroup>(
      *this, [&](const auto& group) { return group.Name() == name; });
}

THalvernRemoteWorkspaceFolder* THalvernRemoteWorkspaceFolderList::Item(int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceFolder>(*this, index);
}
bool THalvernRemoteWorkspaceFolderList::Validate(const THalvernRemoteWorkspaceFolder* folder,
                                                 const std::string& new_name) const {
  // Goes through NameIsFree, so a folder flagged removed does not hold on to its name.
  return NameIsFree(*this, folder, new_name);
}

THalvernRemoteWorkspaceDocument* THalvernRemoteWorkspaceDocumentList::Item(int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceDocument>(*this, index);
}
bool THalvernRemoteWorkspaceDocumentList::Validate(const THalvernRemoteWorkspaceDocument* document,
                                                   const std::string& new_name) const {
  return NameIsFree(*this, document, new_name);
}
THalvernRemoteWorkspaceDocument* THalvernRemoteWorkspaceDocumentList::Find(
    const std::string& file_name) const {
  // Matches on FileName, while Validate checks Name, so the two can disagree for the same
  // document.
  return FirstOf<THalvernRemoteWorkspaceDocument>(*this, [&](const auto& document) {
    return HalvernWorkspaceSameName(document.FileName(), file_name);
  });
}
THalvernRemoteWorkspaceDocument* THalvernRemoteWorkspaceDocumentList::Find(const TGUID& id) const {
  // Looks the ID up through the base list and gives nullptr when no item has it or the item found
  // is not a document.
  return dynamic_cast<THalvernRemoteWorkspaceDocument*>(THalvernDataList::Find(id));
}

THalvernRemoteWorkspaceUserAccess* THalvernRemoteWorkspaceUserAccessList::Item(
    int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceUserAccess>(*this, index);
}
THalvernRemoteWorkspaceUserAccess* THalvernRemoteWorkspaceUserAccessList::Find(
    const THalvernRemoteWorkspaceUser* user) const {
  // Compares the user pointer, not the name, so only the very object stored in the entry matches.
  return FirstOf<THalvernRemoteWorkspaceUserAccess>(
      *this, [&](const auto& access) { return access.User() == user; });
}

THalvernRemoteWorkspaceUserGroupAccess* THalvernRemoteWorkspaceUserGroupAccessList::Item(
    int32_t index) const {
  return ItemAs<THalvernRemoteWorkspaceUserGroupAccess>(*this, index);
}
THalvernRemoteWorkspaceUserGroupAccess* THalvernRemoteWorkspaceUserGroupAccessList::Find(
    const THalvernRemoteWorkspaceUserGroup* group) const {
  // Matches by group pointer identity in the same way as the user lookup.
  return FirstOf<THalvernRemoteWorkspaceUserGroupAccess>(
      *this, [&](const auto& access) { return access.UserGroup() == group; });
}

THalvernRemoteWorkspacePermission* THalvernRemoteWorkspacePermissionList::Item(
    int32_t index) const {
  return ItemAs<THalvernRemoteWorkspacePermission>(*this, index);
}
THalvernRemoteWorkspacePermission* THalvernRemoteWorkspacePermissionList::Find(
    const std::string& policy_name) const {
  // Compares the policy name exactly, the same rule the policy registry uses.
  return FirstOf<THalvernRemoteWorkspacePermission>(
      *this, [&](const auto& permission) { return permission.PolicyName() == policy_name; });
}
