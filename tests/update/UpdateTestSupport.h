// Shared by the update tests: a local update server with update
// information and setups, the cache and temporary folders pointed into a
// test folder, and the update information's text for given packages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "support/Environment.h"
#include "support/TempFolder.h"
#include "update/HalvernUpdateInfo.h"

inline constexpr const char* kGermanInfoPath = "/bin/de/ferulan/v6/ferulan6infoserver.updateinfo";
inline constexpr const char* kEnglishInfoPath = "/bin/en/ferulan/v6/ferulan6infoserver.updateinfo";

// The update information's XML for `packages`.
std::string UpdateInfoXml(const std::vector<THalvernUpdatePackage>& packages);

// A setup of `size` bytes that differ from position to position.
std::string SetupBytes(size_t size);

// The update server on loopback, named by FERULAN_UPDATE_URL, with the
// download cache ($XDG_CACHE_HOME) and the temporary folder ($TMPDIR) in a
// test folder of their own, all for the life of the object.
class TUpdateServerFixture {
 public:
  TUpdateServerFixture();

  // A package for "FERULAN6" (the product in capitals) offering `version`
  // of `setup`, with its digest, served at /setup/ and the last part of `name`.
  THalvernUpdatePackage Offer(const std::string& version, const std::string& setup,
                              const std::string& name = "ferulan6-setup.sh");
  // Serves the update information with `packages` at the German path (or
  // the English one).
  void ServeInfo(const std::vector<THalvernUpdatePackage>& packages, bool english = false);

  THttpTestServer Server;
  TTempFolder Temp;

  // The private folders that downloads left in the temporary folder.
  std::vector<std::string> LeftDownloadFolders() const;
  std::string TempFolder() const { return Temp.File("tmp"); }

 private:
  std::optional<TEnvironmentVariable> FUpdateURL;
  std::optional<TEnvironmentVariable> FCache;
  std::optional<TEnvironmentVariable> FTmp;
};
