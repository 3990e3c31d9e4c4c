// The policies of a workspace and the effective permission values they
// give a user or group on a file.
//
// A policy names the policy one folder level up (PolicyParent) whose value
// applies when a file has none: a user's value on a file is its own
// permission, else the largest value of the groups it belongs to that have
// an entry on the file, else the parent policy's value on the parent folder;
// above the file space the policy's default. A policy without parent gives
// -1 when the file has no value. Policies are registered by whoever uses
// the manager and are never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class THalvernRemoteWorkspace;
class THalvernRemoteWorkspaceAbstractFile;
class THalvernRemoteWorkspaceParty;
class THalvernRemoteWorkspaceUser;
class THalvernRemoteWorkspaceUserGroup;

enum THalvernRemoteWorkspacePolicyScope : uint8_t {
  psvFileSystem = 1,
  psvFolder = 2,
  psvDocument = 4
};

struct THalvernRemoteWorkspacePolicyValue {
  int32_t Value = 0;
  std::string ValueText;
};

class THalvernRemoteWorkspacePolicy {
 public:
  std::string PolicyName;
  std::string PolicyText;
  std::string PolicyParent;
  int32_t PolicyGroup = 0;
  int32_t PolicyDefaultValue = 0;
  uint8_t PolicyScope = psvFileSystem | psvFolder | psvDocument;
  std::vector<THalvernRemoteWorkspacePolicyValue> PolicyValues;

  void Add(int32_t value, const std::string& text) { PolicyValues.push_back({value, text}); }
  const THalvernRemoteWorkspacePolicyValue* Find(int32_t value) const;
  // Empty when the value is not listed.
  std::string GetValueAsText(int32_t value) const;
};

class THalvernRemoteWorkspacePolicyList {
 public:
  THalvernRemoteWorkspacePolicy& Add(const std::string& name, const std::string& text,
                                     const std::string& parent, int32_t group,
                                     int32_t default_value);
  // Exact, letter case counts; nullptr when none.
  const THalvernRemoteWorkspacePolicy* Find(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<THalvernRemoteWorkspacePolicy>> FPolicies;
};

class THalvernRemoteWorkspacePolicyManager {
 public:
  // `workspace`: the one the manager belongs to; nullptr for one of its own.
  explicit THalvernRemoteWorkspacePolicyManager(THalvernRemoteWorkspace* workspace = nullptr)
      : FWorkspace(workspace) {}

  THalvernRemoteWorkspace* Workspace() const { return FWorkspace; }
  THalvernRemoteWorkspacePolicyList& Policies() { return FPolicies; }

  // The party's own permission value on the file; 0 without file, when the
  // party is disabled, or without entry or permission.
  int32_t GetValue(const THalvernRemoteWorkspaceParty* party,
                   const THalvernRemoteWorkspaceAbstractFile* file,
                   const std::string& policy_name) const;
  int32_t GetDeepValue(const THalvernRemoteWorkspaceUser* user,
                       const THalvernRemoteWorkspaceAbstractFile* file,
                       const std::string& policy_name) const;
  int32_t GetDeepValue(const THalvernRemoteWorkspaceUserGroup* group,
                       const THalvernRemoteWorkspaceAbstractFile* file,
                       const std::string& policy_name) const;
  // Needs the party's access entry on the file: a positive value sets the
  // permission, a value <= 0 removes it.
  void SetValue(const THalvernRemoteWorkspaceParty* party,
                THalvernRemoteWorkspaceAbstractFile* file, const std::string& policy_name,
                int32_t value) const;

 private:
  // The walk up the folders; `with_groups` adds the user's groups' values.
  int32_t DeepValue(const THalvernRemoteWorkspaceParty* party,
                    const THalvernRemoteWorkspaceAbstractFile* file, std::string policy_name,
                    bool with_groups) const;

  THalvernRemoteWorkspace* FWorkspace;
  THalvernRemoteWorkspacePolicyList FPolicies;
};
