/*
 * Holds the registered policies and resolves the permission value a party has on a file. The
 * policy list owns its policies and finds them by name. The manager reads and writes a party's
 * permission through the file's access entry for that party. DeepValue climbs from a file through
 * its parents, switching to each policy's PolicyParent at every step, until it meets a non-zero
 * value or runs out of files. Policies must be registered in the manager's list before any lookup,
 * since an unknown name yields -1.
 */
#include "data/HalvernRemoteWorkspacePolicies.h"

#include <algorithm>

#include "data/HalvernRemoteWorkspace.h"

// Linear scan; when a value is listed twice, the first entry is returned.
const THalvernRemoteWorkspacePolicyValue* THalvernRemoteWorkspacePolicy::Find(int32_t value) const {
  for (const THalvernRemoteWorkspacePolicyValue& entry : PolicyValues) {
    if (entry.Value == value) return &entry;
  }
  return nullptr;
}

std::string THalvernRemoteWorkspacePolicy::GetValueAsText(int32_t value) const {
  const THalvernRemoteWorkspacePolicyValue* entry = Find(value);
  return entry != nullptr ? entry->ValueText : "";
}

THalvernRemoteWorkspacePolicy& THalvernRemoteWorkspacePolicyList::Add(const std::string& name,
                                                                      const std::string& text,
                                                                      const std::string& parent,
                                                                      int32_t group,
                                                                      int32_t default_value) {
  // Each policy lives on the heap, so the reference returned here and the pointers given by Find
  // stay valid as the vector grows.
  auto policy = std::make_unique<THalvernRemoteWorkspacePolicy>();
  policy->PolicyName = name;
  policy->PolicyText = text;
  policy->PolicyParent = parent;
  policy->PolicyGroup = group;
  policy->PolicyDefaultValue = default_value;
  FPolicies.push_back(std::move(policy));
  return *FPolicies.back();
}

const THalvernRemoteWorkspacePolicy* THalvernRemoteWorkspacePolicyList::Find(
    const std::string& name) const {
  for (const auto& policy : FPolicies) {
    if (policy->PolicyName == name) return policy.get();
  }
  return nullptr;
}

int32_t THalvernRemoteWorkspacePolicyManager::GetValue(
    const THalvernRemoteWorkspaceParty* party, const THalvernRemoteWorkspaceAbstractFile* file,
    const std::string& policy_name) const {
  // A disabled party counts as having no value of its own, so DeepValue goes on to its groups and
  // the parent folders.
  if (file == nullptr || party == nullptr || !party->Enabled()) return 0;
  const THalvernRemoteWorkspaceAccess* access = file->AccessOf(party);
  const THalvernRemoteWorkspacePermission* permission =
      access != nullptr ? access->Find(policy_name) : nullptr;
  return permission != nullptr ? permission->Value() : 0;
}

int32_t THalvernRemoteWorkspacePolicyManager::GetDeepValue(
    const THalvernRemoteWorkspaceUser* user, const THalvernRemoteWorkspaceAbstractFile* file,
    const std::string& policy_name) const {
  return DeepValue(user, file, policy_name, true);
}

int32_t THalvernRemoteWorkspacePolicyManager::GetDeepValue(
    const THalvernRemoteWorkspaceUserGroup* group, const THalvernRemoteWorkspaceAbstractFile* file,
    const std::string& policy_name) const {
  return DeepValue(group, file, policy_name, false);
}

int32_t THalvernRemoteWorkspacePolicyManager::DeepValue(
    const THalvernRemoteWorkspaceParty* party, const THalvernRemoteWorkspaceAbstractFile* file,
    std::string policy_name, bool with_groups) const {
  // A loop, not a recursion: each round goes one folder up, so a policy
  // that names itself as parent ends at the file space.
  for (;;) {
    // Looked up again every round, because policy_name changes to the parent policy at each step
    // up.
    const THalvernRemoteWorkspacePolicy* policy = FPolicies.Find(policy_name);
    if (policy == nullptr) return -1;
    // Running out of files means the walk has passed the top of the file space, where the policy's
    // default applies.
    if (file == nullptr) return policy->PolicyDefaultValue;
    int32_t value = GetValue(party, file, policy_name);
    // A group's value comes from its own deep walk starting at this file, so it may come from a
    // parent folder. Since value starts at 0, a group yielding -1 never lowers it. For example,
    // groups giving 2 and 5 make the user's value 5.
    if (value == 0 && with_groups) {
      const THalvernDataList& groups = file->UserGroupAccess();
      for (int32_t i = 0; i < groups.Count(); ++i) {
        auto* access = dynamic_cast<THalvernRemoteWorkspaceUserGroupAccess*>(groups.GetItem(i));
        auto* group = access != nullptr
                          ? dynamic_cast<THalvernRemoteWorkspaceUserGroup*>(access->Party())
                          : nullptr;
        // Only groups with an access entry on this file that list the party as a member are
        // counted.
        if (group == nullptr || !group->Members().Contains(party)) continue;
        value = std::max(value, GetDeepValue(group, file, policy_name));
      }
    }
    if (value != 0) return value;
    file = file->Parent();
    policy_name = policy->PolicyParent;
  }
}

void THalvernRemoteWorkspacePolicyManager::SetValue(const THalvernRemoteWorkspaceParty* party,
                                                    THalvernRemoteWorkspaceAbstractFile* file,
                                                    const std::string& policy_name,
                                                    int32_t value) const {
  if (file == nullptr) return;
  THalvernRemoteWorkspaceAccess* access = file->AccessOf(party);
  if (access == nullptr) return;
  THalvernRemoteWorkspacePermission* permission = access->Find(policy_name);
  if (permission != nullptr) {
    if (value <= 0) {
      // A value of zero or less removes the stored permission instead of storing it.
      access->Permissions().Delete(permission->ID());
    } else {
      permission->SetValue(value);
    }
    return;
  }
  // With no permission stored and a value of zero or less, nothing changes.
  if (value <= 0) return;
  // The new permission is owned by the access entry's permission list and added there; release
  // hands ownership over to that list.
  auto created = HalvernMakeDataObject<THalvernRemoteWorkspacePermission>(&access->Permissions());
  created->SetPolicyName(policy_name);
  created->SetValue(value);
  access->Permissions().Add(created.release());
}
