// Environment variables set for the life of a test object, the text of a
// registry stand-in file, and a gateway configuration folder in a temporary
// folder: the application-data and registry stand-ins pointed there, so that
// tests never touch /var/lib or /etc.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempFolder.h"

// Sets an environment variable for the life of the object, then restores it.
class TEnvironmentVariable {
 public:
  TEnvironmentVariable(const char* name, const std::optional<std::string>& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    Set(value);
  }
  ~TEnvironmentVariable() { Set(FOld); }
  TEnvironmentVariable(const TEnvironmentVariable&) = delete;
  TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(FName, value->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }

  const char* FName;
  std::optional<std::string> FOld;
};

// A registry stand-in file with the given values under the product's key.
inline std::string RegistryXml(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string entries;
  for (const auto& [name, value] : values) {
    entries += "<Entry Name=\"" + name + "\" Value=\"" + value + "\"/>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Preferences><HKEY_LOCAL_MACHINE><Software>"
         "<Quelmar_x0020_Systems><ferulan_x0020_6><InfoServer>" +
         entries +
         "</InfoServer></ferulan_x0020_6></Quelmar_x0020_Systems></Software>"
         "</HKEY_LOCAL_MACHINE></Preferences>";
}

// A temporary application-data folder holding the gateway's configuration
// folder, and an empty registry file beside it.
class TGatewayFolders {
 public:
  TGatewayFolders()
      : FAppData("FERULAN_COMMON_APPDATA", FTemp.Path().string()),
        FRegistry("FERULAN_REGISTRY", FTemp.File("registry.xml")) {
    std::filesystem::create_directories(ConfigurationFolder());
  }

  std::filesystem::path ConfigurationFolder() const {
    return FTemp.Path() / "Quelmar Systems" / "ferulan 6 InfoServer";
  }
  std::string ConfigurationFile() const {
    return (ConfigurationFolder() / "ferulanInfoServerConfig.xml").string();
  }
  std::string File(const std::string& name) const { return FTemp.File(name); }
  const std::filesystem::path& Path() const { return FTemp.Path(); }

 private:
  TTempFolder FTemp;
  TEnvironmentVariable FAppData;
  TEnvironmentVariable FRegistry;
};
