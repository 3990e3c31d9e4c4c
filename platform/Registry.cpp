/*
 * Answers read-only queries on an XML file of nested key elements, where each value is an Entry
 * element with Name and Value attributes. The constructor parses the whole file once into
 * FDocument. Each query then resolves its key path from the root element through WalkXmlKeyPath
 * with creation off, and FindValue scans that key's direct children for a matching Entry. A failed
 * load leaves an empty document, so every lookup yields an empty node and the readers return
 * nothing, empty text or empty lists.
 */
#include "platform/Registry.h"

#include <cstdlib>

#include "platform/XmlKeyPath.h"
#include "platform/XmlNames.h"

namespace {

constexpr const char* kEntryElement = "Entry";
constexpr const char* kNameAttribute = "Name";
constexpr const char* kValueAttribute = "Value";
// Only the backslash separates keys; a slash belongs to the key's name.
constexpr std::string_view kKeySeparators = "\\";

// Only element nodes named Entry (A-Z compared without case) are values; every other child element
// of a key is a sub-key.
bool IsEntry(const pugi::xml_node& node) {
  return node.type() == pugi::node_element && SameNameAscii(node.name(), kEntryElement);
}

}  // namespace

std::string RegistryFilePath() {
  const char* value = std::getenv(kRegistryFileVariable);
  // An empty variable counts as unset and falls back to the default file.
  return value != nullptr && *value != '\0' ? value : kDefaultRegistryFile;
}

TRegistryFile::TRegistryFile(const std::string& file_path) : FFilePath(file_path) {
  FLoaded = FDocument.load_file(file_path.c_str());
  // A file that failed half-way may have left a partial tree behind.
  if (!FLoaded) FDocument.reset();
}

pugi::xml_node TRegistryFile::FindKey(std::string_view key_path) const {
  // With creation off the walk leaves FDocument unchanged; an empty or separator-only path names
  // the root element itself.
  return WalkXmlKeyPath(FDocument.document_element(), key_path, kKeySeparators, false);
}

pugi::xml_node TRegistryFile::FindValue(std::string_view key_path,
                                        std::string_view value_name) const {
  // An empty node has no children, so a missing key ends at the empty return; when names repeat,
  // the first matching Entry wins.
  for (pugi::xml_node child : FindKey(key_path).children()) {
    const pugi::xml_attribute name = child.attribute(kNameAttribute);
    if (IsEntry(child) && name && SameNameAscii(name.value(), value_name)) return child;
  }
  return {};
}

bool TRegistryFile::KeyExists(std::string_view key_path) const {
  return static_cast<bool>(FindKey(key_path));
}

bool TRegistryFile::ValueExists(std::string_view key_path, std::string_view value_name) const {
  return static_cast<bool>(FindValue(key_path, value_name));
}

std::optional<std::string> TRegistryFile::ReadValue(std::string_view key_path,
                                                    std::string_view value_name) const {
  // attribute() on an empty node is empty too, so a missing key, a missing value and a missing
  // Value attribute all give nullopt.
  const pugi::xml_attribute value = FindValue(key_path, value_name).attribute(kValueAttribute);
  if (!value) return std::nullopt;
  return std::string(value.value());
}

std::optional<std::string> TRegistryFile::ReadData(std::string_view key_path,
                                                   std::string_view value_name) const {
  const pugi::xml_node entry = FindValue(key_path, value_name);
  if (!entry) return std::nullopt;
  // An Entry without text gives an empty string, not nullopt.
  return std::string(entry.text().get());
}

std::string TRegistryFile::ReadString(std::string_view key_path,
                                      std::string_view value_name) const {
  return ReadValue(key_path, value_name).value_or(std::string());
}

std::vector<std::string> TRegistryFile::KeyNames(std::string_view key_path) const {
  std::vector<std::string> names;
  for (pugi::xml_node child : FindKey(key_path).children()) {
    if (child.type() == pugi::node_element && !IsEntry(child)) {
      // Sub-key names are decoded, so the element A_x0020_B is listed as "A B"; ValueNames returns
      // Name attributes as stored.
      names.push_back(DecodeXmlName(child.name()));
    }
  }
  return names;
}

std::vector<std::string> TRegistryFile::ValueNames(std::string_view key_path) const {
  std::vector<std::string> names;
  for (pugi::xml_node child : FindKey(key_path).children()) {
    const pugi::xml_attribute name = child.attribute(kNameAttribute);
    if (IsEntry(child) && name) names.push_back(name.value());
  }
  return names;
}

std::string ReadRegistryString(std::string_view key_path, std::string_view value_name) {
  // Each call loads and parses the whole file again.
  return TRegistryFile().ReadString(key_path, value_name);
}
