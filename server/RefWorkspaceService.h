// The reference server's workspace service (service 3): the installation's
// workspace loaded (request 1), stored (3) and kept in step (4, or 2 to
// fetch the others' changes) by administrators, and any user's own password
// changed (5).
//
// The workspace is one file of a storage service of its own, so the journal,
// the per-session positions and the size caps are those of data storages.
// When no workspace has been stored yet, one is made from users.json: the
// school as tenant, the users, and a folder with the plan documents.
//
// A password change checks the old password against users.json and writes
// the file anew atomically with the new hash; from then on only the new
// password logs in. Safe on many threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteWorkspaceServiceProxy.h"
#include "server/RefStorageService.h"
#include "server/RefUsers.h"

inline constexpr uint16_t kRefWorkspaceService =
    THalvernRemoteWorkspaceServiceProxy::kWorkspaceServiceID;
inline constexpr uint16_t kRefWorkspaceAdminsOnly = 6;
inline constexpr uint16_t kRefWorkspaceWrongPassword = 7;

class TRefWorkspaceService {
 public:
  // `folder` holds the workspace file; `users_file` is users.json, which
  // `users` was read from.
  TRefWorkspaceService(std::string folder, std::string users_file, const TRefUsers& users);

  void Answer(const TGUID& session, const TRefUser& user, THalvernRemoteRequest& request,
              THalvernRemoteResponse& response);
  // The login check with the passwords changed since users.json was read.
  std::optional<TRefUser> Authenticate(const std::string& user_name,
                                       const std::string& password) const HALVERN_EXCLUDES(FLock);

 private:
  // Stores the workspace made from users.json unless one is stored; once per run.
  void SeedIfMissing();
  void ChangePassword(const TRefUser& user, THalvernRemoteParamsQueue& params)
      HALVERN_EXCLUDES(FLock);

  std::string FUsersFile;
  const TRefUsers& FUsers;
  TRefStorageService FStorage;
  std::once_flag FSeeded;
  // Guards the changed hashes and the writing of users.json.
  mutable THalvernStdMutex FLock;
  // The hashes of passwords changed since start, by user name.
  std::map<std::string, std::string> FChangedHashes HALVERN_GUARDED_BY(FLock);
};
