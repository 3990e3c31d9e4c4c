// Who may log in to the reference server, and what each user's profile
// shows.
//
// The users come from users.json in the data folder:
//   {"guest": true,
//    "users": [{"name": "lehrer", "password": "$6$...", "admin": false,
//               "tenant": "", "firstName": "", "lastName": "", "email": ""}],
//    "workspace": {"folder": "Demo-Schule",
//                  "documents": [{"id": "{GUID}", "name": "...", "description": "..."}]}}
// Passwords are kept only as crypt(3) SHA-512 hashes ("$6$salt$hash"); an
// empty user name with an empty password is the guest, when "guest" allows
// it. Every profile holds one folder with the workspace's documents.
//
// TRefUsers is read-only after loading and may be used on many threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"

// users.json is missing or malformed.
class ERefUsersError : public EHalvernException {
 public:
  using EHalvernException::EHalvernException;
};

struct TRefUser {
  std::string Name;
  std::string PasswordHash;
  bool Admin = false;
  std::string Tenant;
  std::string FirstName;
  std::string LastName;
  std::string EMail;
};

struct TRefDocument {
  TGUID ID;
  std::string Name;
  std::string Description;
};

// The profile name of the anonymous guest.
inline constexpr const char* kRefGuestUserName = "guest";

class TRefUsers {
 public:
  TRefUsers() = default;

  // Reads `file_name` (users.json); raises ERefUsersError when it cannot.
  static TRefUsers LoadFromFile(const std::string& file_name);
  // Reads the JSON text itself; raises ERefUsersError when it is malformed.
  static TRefUsers LoadFromText(const std::string& text);

  bool GuestAllowed() const { return FGuestAllowed; }
  void SetGuestAllowed(bool value) { FGuestAllowed = value; }
  void AddUser(TRefUser user) { FUsers.push_back(std::move(user)); }
  void SetFolderName(std::string value) { FFolderName = std::move(value); }
  void AddDocument(TRefDocument document) { FDocuments.push_back(std::move(document)); }
  const std::vector<TRefDocument>& Documents() const { return FDocuments; }
  const std::vector<TRefUser>& Users() const { return FUsers; }
  const std::string& FolderName() const { return FFolderName; }

  // The user these credentials belong to; nothing when they are wrong. An
  // empty name with an empty password gives the guest when it is allowed.
  std::optional<TRefUser> Authenticate(const std::string& user_name,
                                       const std::string& password) const;
  // Fills `profile` with the user's identity and the workspace folder.
  void FillProfile(const TRefUser& user, THalvernRemoteUserWorkspace& profile) const;

 private:
  bool FGuestAllowed = false;
  std::vector<TRefUser> FUsers;
  std::string FFolderName = "Pläne";
  std::vector<TRefDocument> FDocuments;
};

// A crypt(3) SHA-512 hash that no password matches. Checked when a user name
// is unknown, so that a wrong name takes as long as a wrong password and does
// not tell which names exist.
extern const char* const kRefDummyPasswordHash;

// A new crypt(3) SHA-512 hash of `password` with a random salt.
std::string HashRefPassword(const std::string& password);
// Whether `password` matches the crypt(3) hash; false for a malformed hash.
bool CheckRefPassword(const std::string& password, const std::string& hash);
