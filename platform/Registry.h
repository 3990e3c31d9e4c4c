// The registry stand-in. The values that the product's installation puts in
// the Windows registry are kept in a read-only XML file in the preferences
// store's format: registry keys are nested elements below the root element
// (HKEY_LOCAL_MACHINE > Software > Quelmar_x0020_Systems > ...), values are
// "Entry" elements with "Name" and "Value". The file is $FERULAN_REGISTRY,
// or /etc/ferulan/registry.xml when that is not set.
//
// Nothing here writes. A missing, unreadable or malformed file reads like an
// empty registry: every key is missing and every value empty, so that a
// program without an installation still starts.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kRegistryFileVariable = "FERULAN_REGISTRY";
inline constexpr const char* kDefaultRegistryFile = "/etc/ferulan/registry.xml";

// $FERULAN_REGISTRY when set and not empty, else the default path.
std::string RegistryFilePath();

// One reading of the registry file. Key paths are separated by backslashes
// and begin with the root key ("HKEY_LOCAL_MACHINE\Software\..."); empty
// segments are skipped. Key and value names compare case-insensitively for
// A-Z only.
class TRegistryFile {
 public:
  explicit TRegistryFile(const std::string& file_path = RegistryFilePath());
  TRegistryFile(const TRegistryFile&) = delete;
  TRegistryFile& operator=(const TRegistryFile&) = delete;

  const std::string& FilePath() const { return FFilePath; }
  // False when the file was missing, unreadable or malformed.
  bool Loaded() const { return FLoaded; }

  bool KeyExists(std::string_view key_path) const;
  bool ValueExists(std::string_view key_path, std::string_view value_name) const;
  // The "Value" text of a value; nothing when the key or value is missing or
  // the value has no "Value" text.
  std::optional<std::string> ReadValue(std::string_view key_path,
                                       std::string_view value_name) const;
  // The value's own text (the element content that binary values use).
  std::optional<std::string> ReadData(std::string_view key_path, std::string_view value_name) const;
  // ReadValue, with empty text for anything missing.
  std::string ReadString(std::string_view key_path, std::string_view value_name) const;

  // The names of the key's sub-keys and of its values, in file order; empty
  // for a missing key.
  std::vector<std::string> KeyNames(std::string_view key_path) const;
  std::vector<std::string> ValueNames(std::string_view key_path) const;

 private:
  pugi::xml_node FindKey(std::string_view key_path) const;
  pugi::xml_node FindValue(std::string_view key_path, std::string_view value_name) const;

  std::string FFilePath;
  bool FLoaded = false;
  pugi::xml_document FDocument;
};

// Reads one string value from the registry file at RegistryFilePath();
// empty when the file, key or value is missing.
std::string ReadRegistryString(std::string_view key_path, std::string_view value_name);
