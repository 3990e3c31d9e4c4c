/*
 * Reads users.json into TRefUsers, checks logins against crypt(3) SHA-512 hashes and fills a
 * user's workspace profile. LoadFromFile reads the text and hands it to LoadFromText, which parses
 * it with nlohmann::json and builds each user and document through the field helpers, turning
 * every malformed value into ERefUsersError. Authenticate, HashRefPassword and CheckRefPassword
 * all go through Crypt, whose work area belongs to one call, so concurrent logins share no hashing
 * state. FillProfile copies a user's identity and builds one folder holding every configured
 * document.
 */
#include "server/RefUsers.h"

#include <crypt.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

// The policy values a profile gives for the workspace: every user may read
// the plans; administrators may do everything anyway.
constexpr int8_t kReadPolicyValue = 1;

// A missing or null field reads as empty text, so leaving out an optional field is no error; any
// other non-text value raises, e.g. "name": 5 gives "\"name\" must be a text".
std::string TextField(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return "";
  if (!found->is_string()) throw ERefUsersError(std::string("\"") + name + "\" must be a text");
  return found->get<std::string>();
}

// Missing or null reads as false, so "guest" and "admin" are off unless set.
bool BoolField(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean())
    throw ERefUsersError(std::string("\"") + name + "\" must be true or false");
  return found->get<bool>();
}

TRefUser UserFromJson(const nlohmann::json& item) {
  if (!item.is_object()) throw ERefUsersError("every user must be an object");
  TRefUser user;
  user.Name = TextField(item, "name");
  // A user without "password" keeps an empty hash, which CheckRefPassword rejects for lacking the
  // "$6$" prefix, so that user can never log in.
  user.PasswordHash = TextField(item, "password");
  if (user.Name.empty()) throw ERefUsersError("a user without \"name\"");
  user.Admin = BoolField(item, "admin");
  user.Tenant = TextField(item, "tenant");
  user.FirstName = TextField(item, "firstName");
  user.LastName = TextField(item, "lastName");
  user.EMail = TextField(item, "email");
  return user;
}

TRefDocument DocumentFromJson(const nlohmann::json& item) {
  if (!item.is_object()) throw ERefUsersError("every document must be an object");
  TRefDocument document;
  // A missing id reads as empty text and then fails to parse, so every document needs a GUID.
  const std::string id = TextField(item, "id");
  const std::optional<TGUID> guid = TGUID::Parse(id);
  if (!guid) throw ERefUsersError("document id \"" + id + "\" is not a GUID");
  document.ID = *guid;
  document.Name = TextField(item, "name");
  document.Description = TextField(item, "description");
  return document;
}

// crypt_rn with its work area on the heap: the area is large, and the
// reentrant form keeps concurrent logins apart.
std::string Crypt(const std::string& phrase, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  // The area is cleared before use, as crypt_rn expects of a fresh work area.
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result =
      crypt_rn(phrase.c_str(), setting.c_str(), data.get(), static_cast<int>(sizeof(crypt_data)));
  // A null result and one starting with '*' both become empty text, which every caller treats as
  // failure.
  if (result == nullptr || result[0] == '*') return "";
  return result;
}

}  // namespace

TRefUsers TRefUsers::LoadFromFile(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  if (!file) throw ERefUsersError("cannot read " + file_name);
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return LoadFromText(text.str());
  } catch (const ERefUsersError& error) {
    throw ERefUsersError(file_name + ": " + error.what());
  }
}

TRefUsers TRefUsers::LoadFromText(const std::string& text) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    throw ERefUsersError(error.what());
  }
  if (!root.is_object()) throw ERefUsersError("the top level must be an object");
  TRefUsers users;
  // Whatever the text leaves out keeps its default: no guest, no users, the folder name "Pläne"
  // and no documents.
  users.FGuestAllowed = BoolField(root, "guest");
  const auto list = root.find("users");
  if (list != root.end()) {
    if (!list->is_array()) throw ERefUsersError("\"users\" must be a list");
    for (const auto& item : *list) users.AddUser(UserFromJson(item));
  }
  const auto workspace = root.find("workspace");
  if (workspace != root.end()) {
    if (!workspace->is_object()) throw ERefUsersError("\"workspace\" must be an object");
    const std::string folder = TextField(*workspace, "folder");
    // An empty or absent folder name leaves the default in place.
    if (!folder.empty()) users.FFolderName = folder;
    const auto documents = workspace->find("documents");
    if (documents != workspace->end()) {
      if (!documents->is_array()) throw ERefUsersError("\"documents\" must be a list");
      for (const auto& item : *documents) users.AddDocument(DocumentFromJson(item));
    }
  }
  return users;
}

std::optional<TRefUser> TRefUsers::Authenticate(const std::string& user_name,
                                                const std::string& password) const {
  if (user_name.empty()) {
    // An empty name with any non-empty password is refused, even when the guest is allowed.
    if (!password.empty() || !FGuestAllowed) return std::nullopt;
    TRefUser guest;
    guest.Name = kRefGuestUserName;
    return guest;
  }
  // The first user of that name decides; a later entry with the same name is never checked.
  for (const TRefUser& user : FUsers) {
    if (user.Name != user_name) continue;
    if (CheckRefPassword(password, user.PasswordHash)) return user;
    return std::nullopt;
  }
  // The result is ignored; the call only spends the time a real check would take.
  CheckRefPassword(password, kRefDummyPasswordHash);
  return std::nullopt;
}

void TRefUsers::FillProfile(const TRefUser& user, THalvernRemoteUserWorkspace& profile) const {
  profile.SetUserName(user.Name);
  profile.SetFirstName(user.FirstName);
  profile.SetLastname(user.LastName);
  profile.SetEMail(user.EMail);
  profile.SetAdmin(user.Admin);
  profile.SetTenant(user.Tenant);
  // The guest has no password to change.
  profile.SetCanChangePassword(user.Name != kRefGuestUserName);
  profile.Clear();
  auto folder = std::make_unique<THalvernRemoteUserWorkspaceFolder>();
  folder->SetName(FFolderName);
  folder->SetTenant(user.Tenant);
  // Every configured document goes to every user with the same read permission; each unique_ptr
  // owns its document until the list takes it.
  for (const TRefDocument& entry : FDocuments) {
    auto document = std::make_unique<THalvernRemoteUserWorkspaceDocument>();
    document->SetID(entry.ID);
    document->SetName(entry.Name);
    document->SetDescription(entry.Description);
    document->Permissions().Add(
        new THalvernRemoteUserWorkspacePermission("Read", kReadPolicyValue));
    folder->Documents().Add(document.release());
  }
  profile.FileSpace().Folders().Add(folder.release());
}

const char* const kRefDummyPasswordHash =
    "$6$bYqTgzNxMPlDfAiz$4oafPNMLyZy37dp5vzbJ2U1JPRq4zaVq0eHlm0CWyB3X1VvHdmSPD.k7AvqAI4F/"
    "vAQSG8LtrbnWBNa.1bMNI/";

std::string HashRefPassword(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A count of 0 asks for the default number of rounds, and null random bytes let the library draw
  // its own.
  if (crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof(setting)) == nullptr) {
    throw EHalvernException("no salt for the password hash");
  }
  const std::string hash = Crypt(password, setting);
  if (hash.empty()) throw EHalvernException("the password could not be hashed");
  return hash;
}

bool CheckRefPassword(const std::string& password, const std::string& hash) {
  // Only SHA-512 hashes are accepted: a clear-text or weak entry never matches.
  if (hash.rfind("$6$", 0) != 0) return false;
  // Passing the stored hash as the setting makes crypt reuse its method and salt, so the right
  // password reproduces the stored hash exactly.
  const std::string computed = Crypt(password, hash);
  if (computed.empty() || computed.size() != hash.size()) return false;
  // Every byte is compared wherever the first difference lies, so the time taken does not show how
  // much of the hash matched.
  unsigned char difference = 0;
  for (size_t i = 0; i < hash.size(); ++i) {
    difference |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  }
  return difference == 0;
}
