/*
 * Serves the installation's workspace over a storage service of its own and handles password
 * changes. Answer lets any user change their password, refuses the storage requests of
 * non-administrators, seeds the workspace from the users once, then forwards the request to
 * FStorage with the workspace's file identifier ahead of the client's parameters. A password
 * change rewrites the users file under FLock and records the new hash in FChangedHashes, which
 * Authenticate consults before the hashes loaded at start.
 */
#include "server/RefWorkspaceService.h"

#include <nlohmann/json.hpp>

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernWholeFile.h"
#include "remote/HalvernRemoteWorkspaceServiceProxy.h"
#include "server/RefPageService.h"

namespace {

// The workspace is the one file of its storage service.
const TGUID kWorkspaceFile = *TGUID::Parse("{00000000-0000-0000-0000-000000000003}");

}  // namespace

// Only a reference to `users` is kept, so it must outlive the service; the factory makes the
// storage service's empty storages workspaces.
TRefWorkspaceService::TRefWorkspaceService(std::string folder, std::string users_file,
                                           const TRefUsers& users)
    : FUsersFile(std::move(users_file)),
      FUsers(users),
      FStorage(std::move(folder), [] { return std::make_unique<THalvernRemoteWorkspace>(); }) {}

void TRefWorkspaceService::SeedIfMissing() {
  // call_once lets concurrent first requests build the workspace only once, and StoreIfMissing
  // keeps a workspace already stored in the folder.
  std::call_once(FSeeded, [this] {
    THalvernRemoteWorkspace workspace;
    auto* school = HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceTenant>(workspace.Tenants(),
                                                                           FUsers.FolderName());
    for (const TRefUser& user : FUsers.Users()) {
      auto* member =
          HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(workspace.Users(), user.Name);
      member->SetAdmin(user.Admin);
      // Administrators stay without a tenant; every other user belongs to the one tenant named
      // after the folder.
      if (!user.Admin) member->SetTenant(school);
    }
    THalvernDataList& folders = workspace.FileSpace().Folders();
    auto* folder =
        HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceFolder>(folders, FUsers.FolderName());
    for (const TRefDocument& plan : FUsers.Documents()) {
      // Each document keeps the GUID from users.json, the same identifier FillProfile gives the
      // profile's document.
      auto document =
          HalvernMakeDataObject<THalvernRemoteWorkspaceDocument>(&folder->Documents(), plan.ID);
      document->SetName(plan.Name);
      folder->Documents().Add(document.release());
    }
    FStorage.StoreIfMissing(kWorkspaceFile, workspace);
  });
}

void TRefWorkspaceService::Answer(const TGUID& session, const TRefUser& user,
                                  THalvernRemoteRequest& request,
                                  THalvernRemoteResponse& response) {
  const uint16_t id = request.ID();
  try {
    if (id == THalvernRemoteWorkspaceServiceProxy::ridChangePassword) {
      // Handled before the administrator check so that any user reaches it; returning sets no
      // error code on the response.
      ChangePassword(user, request.ParamsQueue());
      return;
    }
    // The workspace holds every user and permission: only administrators
    // read or change it. Any user may change their own password.
    if (TRefStorageService::Serves(id) && !user.Admin) {
      throw ERefServiceError(
          kRefWorkspaceAdminsOnly,
          "Nur Administratoren dürfen den Arbeitsbereich laden, speichern oder abgleichen.");
    }
  } catch (const ERefServiceError& error) {
    // Only service errors become refusals here; other exceptions, such as a users file that cannot
    // be written, leave Answer.
    RefRefuse(response, error.ErrorCode(), error.what());
    return;
  }
  // Seeding waits until a request has passed the checks above.
  SeedIfMissing();
  // The storage service expects the file first.
  THalvernRemoteRequest forwarded(kRefWorkspaceService);
  forwarded.SetID(id);
  forwarded.ParamsQueue().PushGuid(kWorkspaceFile);
  forwarded.ParamsQueue().PushQueue(request.ParamsQueue());
  // The user's name goes along so that the storage service stamps journal entries with it.
  FStorage.Answer(session, user.Name, forwarded, response);
}

std::optional<TRefUser> TRefWorkspaceService::Authenticate(const std::string& user_name,
                                                           const std::string& password) const {
  THalvernLockGuard guard(FLock);
  // Once a user has changed their password only the new hash counts: after a change the old
  // password fails here although the users loaded at start still hold its hash.
  const auto changed = FChangedHashes.find(user_name);
  if (changed == FChangedHashes.end()) return FUsers.Authenticate(user_name, password);
  if (!CheckRefPassword(password, changed->second)) return std::nullopt;
  // The user's other fields still come from the users loaded at start.
  for (const TRefUser& user : FUsers.Users()) {
    if (user.Name == user_name) return user;
  }
  return std::nullopt;
}

void TRefWorkspaceService::ChangePassword(const TRefUser& user, THalvernRemoteParamsQueue& params) {
  std::string old_password;
  std::string new_password;
  try {
    // The old password comes first, then the new one; a missing value makes the request
    // incomplete.
    old_password = params.PopString();
    new_password = params.PopString();
  } catch (const std::exception&) {
    throw ERefServiceError(kRefStorageBadRequest, "Die Anfrage ist unvollständig.");
  }
  // Checked before FLock is taken, since Authenticate takes that lock itself.
  if (!Authenticate(user.Name, old_password) || user.Name.empty()) {
    throw ERefServiceError(kRefWorkspaceWrongPassword, "Das alte Kennwort ist falsch.");
  }
  // The lock is held from reading the file to recording the hash, so two changes at once cannot
  // lose one.
  THalvernLockGuard guard(FLock);
  std::string text;
  if (ReadWholeFile(FUsersFile, text)) throw EHalvernException("users.json ist nicht lesbar.");
  nlohmann::json users = nlohmann::json::parse(text);
  const std::string hash = HashRefPassword(new_password);
  bool found = false;
  for (nlohmann::json& entry : users.at("users")) {
    // Every entry with this name gets the new hash.
    if (entry.value("name", "") != user.Name) continue;
    entry["password"] = hash;
    found = true;
  }
  if (!found) {
    throw ERefServiceError(kRefWorkspaceWrongPassword,
                           "Das Kennwort dieses Benutzers lässt sich nicht ändern.");
  }
  if (const std::error_code error = ReplaceWholeFile(FUsersFile, users.dump(2) + "\n", 0600)) {
    throw EHalvernException("users.json lässt sich nicht schreiben: " + error.message());
  }
  // Recorded only after the file is written, so a failed write leaves the old password valid.
  FChangedHashes[user.Name] = hash;
}
