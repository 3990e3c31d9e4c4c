// The operations of the remote workspace that walk its file tree: taking the
// references to a freed tenant, user or group out, copying a group's
// references, finding documents, deleting the files flagged removed, and
// the migration of old permission values on load.
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "data/HalvernRemoteWorkspace.h"

namespace {

// `folder`, its documents and, depth first, every folder below with its documents.
void ForEachFile(THalvernRemoteWorkspaceAbstractFolder& folder,
                 const std::function<void(THalvernRemoteWorkspaceAbstractFile&)>& visit) {
  visit(folder);
  for (auto* document :
       HalvernWorkspaceItems<THalvernRemoteWorkspaceDocument>(folder.Documents())) {
    visit(*document);
  }
  for (auto* child : HalvernWorkspaceItems<THalvernRemoteWorkspaceFolder>(folder.Folders())) {
    ForEachFile(*child, visit);
  }
}

// Deletes every entry of `list` for `party`.
void DeleteEntriesOf(THalvernDataList& list, const THalvernRemoteWorkspaceParty* party) {
  for (auto* access : HalvernWorkspaceItems<THalvernRemoteWorkspaceAccess>(list)) {
    if (access->Party() == party) list.Remove(access);
  }
}

// The editing policies whose value 2 older releases stored for what is 3 now.
const std::set<std::string>& EditPolicies() {
  static const std::set<std::string> names{
      "ferulan.EditClasses",          "ferulan.EditTeachers",      "ferulan.EditRooms",
      "ferulan.EditSubjects",         "ferulan.EditResources",     "ferulan.EditPeriods",
      "ferulan.EditSupervisionAreas", "ferulan.EditLessonsTables", "ferulan.EditTimeTableEvents",
      "ferulan.EditSupervisions"};
  return names;
}

void MigrateEntries(const THalvernDataList& list) {
  for (auto* access : HalvernWorkspaceItems<THalvernRemoteWorkspaceAccess>(list)) {
    for (auto* permission :
         HalvernWorkspaceItems<THalvernRemoteWorkspacePermission>(access->Permissions())) {
      if (permission->Value() == 2 && EditPolicies().contains(permission->PolicyName())) {
        permission->MigrateValue(3);
      }
    }
  }
}

}  // namespace

// --- references to a freed party --------------------------------------------------------

void THalvernRemoteWorkspaceTenant::FreeProperties() {
  THalvernRemoteWorkspaceParty::FreeProperties();
  THalvernRemoteWorkspace* workspace = WorkspaceToTidy();
  if (workspace == nullptr) return;
  for (auto* user : HalvernWorkspaceItems<THalvernRemoteWorkspaceUser>(workspace->Users())) {
    if (user->Tenant() != this) continue;
    user->SetTenant(nullptr);
    user->SetAdmin(false);
  }
  for (auto* group :
       HalvernWorkspaceItems<THalvernRemoteWorkspaceUserGroup>(workspace->UserGroups())) {
    if (group->Tenant() == this) group->SetTenant(nullptr);
  }
  // Only the top level: deeper folders belong to a tenant through their parents.
  for (auto* folder :
       HalvernWorkspaceItems<THalvernRemoteWorkspaceFolder>(workspace->FileSpace().Folders())) {
    if (folder->Tenant() == this) folder->SetTenant(nullptr);
  }
}

void THalvernRemoteWorkspaceUser::FreeProperties() {
  THalvernRemoteWorkspaceParty::FreeProperties();
  THalvernRemoteWorkspace* workspace = WorkspaceToTidy();
  if (workspace == nullptr) return;
  for (auto* group :
       HalvernWorkspaceItems<THalvernRemoteWorkspaceUserGroup>(workspace->UserGroups())) {
    group->Members().Remove(this);
  }
  ForEachFile(workspace->FileSpace(), [this](THalvernRemoteWorkspaceAbstractFile& file) {
    DeleteEntriesOf(file.UserAccess(), this);
  });
}

void THalvernRemoteWorkspaceUserGroup::FreeProperties() {
  THalvernRemoteWorkspaceParty::FreeProperties();
  THalvernRemoteWorkspace* workspace = WorkspaceToTidy();
  if (workspace == nullptr) return;
  for (auto* user : HalvernWorkspaceItems<THalvernRemoteWorkspaceUser>(workspace->Users())) {
    user->Memberships().Remove(this);
  }
  ForEachFile(workspace->FileSpace(), [this](THalvernRemoteWorkspaceAbstractFile& file) {
    DeleteEntriesOf(file.UserGroupAccess(), this);
  });
}

// --- copying a group ------------------------------------------------------------------

void THalvernRemoteWorkspaceUserGroup::CopyReferences(
    const THalvernRemoteWorkspaceUserGroup& source) {
  THalvernRemoteWorkspace* workspace = Workspace();
  if (workspace == nullptr || &source == this) return;
  for (auto* user : HalvernWorkspaceItems<THalvernRemoteWorkspaceUser>(workspace->Users())) {
    if (!user->Memberships().Contains(&source)) continue;
    // Membership is kept on both sides.
    if (!user->Memberships().Contains(this)) user->Memberships().Add(this);
    if (!FMembers.Contains(user)) FMembers.Add(user);
  }
  ForEachFile(workspace->FileSpace(), [&](THalvernRemoteWorkspaceAbstractFile& file) {
    THalvernRemoteWorkspaceUserGroupAccessList& list = file.UserGroupAccess();
    for (auto* entry : HalvernWorkspaceItems<THalvernRemoteWorkspaceUserGroupAccess>(list)) {
      if (entry->UserGroup() != &source) continue;
      auto copy = HalvernMakeDataObject<THalvernRemoteWorkspaceUserGroupAccess>(&list);
      THalvernRemoteWorkspaceUserGroupAccess* added = copy.get();
      added->SetUserGroup(this);
      list.Add(copy.release());
      added->SetPermissions(entry->Permissions());
    }
  });
}

// --- documents ------------------------------------------------------------------------

THalvernRemoteWorkspaceDocument* THalvernRemoteWorkspaceAbstractFolder::FindDocument(
    const std::string& file_name) const {
  if (auto* document = FDocuments.Find(file_name)) return document;
  for (auto* folder : HalvernWorkspaceItems<THalvernRemoteWorkspaceFolder>(FFolders)) {
    if (auto* document = folder->FindDocument(file_name)) return document;
  }
  return nullptr;
}

THalvernRemoteWorkspaceDocument* THalvernRemoteWorkspaceAbstractFolder::FindDocument(
    const TGUID& id) const {
  if (auto* document = FDocuments.Find(id)) return document;
  for (auto* folder : HalvernWorkspaceItems<THalvernRemoteWorkspaceFolder>(FFolders)) {
    if (auto* document = folder->FindDocument(id)) return document;
  }
  return nullptr;
}

// --- removing flagged files -----------------------------------------------------------

void THalvernRemoteWorkspaceAbstractFolder::ProcessRemovedFiles(bool remove_all) {
  ProcessRemovedFolders(remove_all);
  ProcessRemovedDocuments(remove_all);
}

void THalvernRemoteWorkspaceAbstractFolder::ProcessRemovedFolders(bool remove_all) {
  for (int32_t i = FFolders.Count() - 1; i >= 0; --i) {
    THalvernRemoteWorkspaceFolder* folder = FFolders.Item(i);
    if (folder == nullptr) continue;
    const bool remove = remove_all || folder->Removed();
    // The content of a folder that goes takes its document files with it.
    folder->ProcessRemovedFiles(remove);
    if (remove) FFolders.Delete(i);
  }
}

void THalvernRemoteWorkspaceAbstractFolder::ProcessRemovedDocuments(bool remove_all) {
  for (int32_t i = FDocuments.Count() - 1; i >= 0; --i) {
    THalvernRemoteWorkspaceDocument* document = FDocuments.Item(i);
    if (document == nullptr || !(remove_all || document->Removed())) continue;
    // A file that is already gone or cannot be deleted must not keep the
    // entry alive: the error is ignored.
    std::error_code ignored;
    std::filesystem::remove(document->FileName(), ignored);
    FDocuments.Delete(i);
  }
}

// --- loading ----------------------------------------------------------------------------

void THalvernRemoteWorkspace::MigratePermissions() {
  MigrateEntries(FFileSpace->UserAccess());
  MigrateEntries(FFileSpace->UserGroupAccess());
}
