#include "options/FRLLoadTimeValues.h"

#include <filesystem>

#include "platform/AppData.h"
#include "platform/Registry.h"

namespace {

constexpr const char* kDefaultSitesFolder = "Quelmar Systems/ferulan 6 Infoserver";

// Read once; the initialisation of a local static is safe when several
// threads make the first call together.
const TFRLLoadTimeValues& ProcessLoadTimeValues() {
  static const TFRLLoadTimeValues values = ReadFRLLoadTimeValues();
  return values;
}

}  // namespace

TFRLLoadTimeValues ReadFRLLoadTimeValues() {
  // One reading of the registry file serves both values.
  const TRegistryFile registry;
  TFRLLoadTimeValues values;
  values.ProductVersion = registry.ReadString(kFRLInfoServerRegistryKey, "ProductVersion");
  values.ProductLanguage = registry.ReadString(kFRLInfoServerRegistryKey, "ProductLanguage");
  values.DefaultSitesPath =
      (std::filesystem::path(CommonAppDataFolder()) / kDefaultSitesFolder).string();
  return values;
}

const std::string& FRLProductVersion() {
  return ProcessLoadTimeValues().ProductVersion;
}

const std::string& FRLProductLanguage() {
  return ProcessLoadTimeValues().ProductLanguage;
}

const std::string& FRLDefaultSitesPath() {
  return ProcessLoadTimeValues().DefaultSitesPath;
}
