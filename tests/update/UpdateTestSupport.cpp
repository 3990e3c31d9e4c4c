/*
 * Gives the update tests a running update server plus the environment that points the code under
 * test at it. The constructor sets FERULAN_UPDATE_URL, XDG_CACHE_HOME and TMPDIR through variables
 * held for the fixture's lifetime. Offer publishes a setup on the server and returns the package
 * that describes it, which a test then passes to ServeInfo to publish the update information.
 * LeftDownloadFolders looks afterwards for private download folders the manager left behind.
 */
#include "UpdateTestSupport.h"

#include <filesystem>
#include <sstream>

#include "update/HalvernSHA256.h"

std::string UpdateInfoXml(const std::vector<THalvernUpdatePackage>& packages) {
  THalvernUpdateInfo info;
  info.Packages = packages;
  std::ostringstream xml;
  info.SaveToStream(xml);
  return xml.str();
}

std::string SetupBytes(size_t size) {
  std::string bytes(size, '\0');
  // Adding i / 251 shifts the pattern after every 251 bytes, so it does not simply repeat every
  // 256 bytes the way i * 7 alone would. A shifted or truncated copy therefore changes the digest.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

TUpdateServerFixture::TUpdateServerFixture() {
  // The folder must exist before TMPDIR names it, because downloads create their private folders
  // inside it.
  std::filesystem::create_directory(TempFolder());
  FUpdateURL.emplace("FERULAN_UPDATE_URL", Server.Address());
  FCache.emplace("XDG_CACHE_HOME", Temp.File("cache"));
  FTmp.emplace("TMPDIR", TempFolder());
}

THalvernUpdatePackage TUpdateServerFixture::Offer(const std::string& version,
                                                  const std::string& setup,
                                                  const std::string& name) {
  // Clients resolve "." and ".." in an address's path, so the server keeps
  // only the file name.
  const std::string path = "/setup/" + std::filesystem::path(name).filename().string();
  Server.Serve(path, HttpBody(setup));
  return {.ProductID = "FERULAN6",
          .SetupProductVersion = version,
          .SetupFileName = name,
          .SetupSize = static_cast<int64_t>(setup.size()),
          .SetupURL = Server.Address() + path,
          .SetupSHA256 = TextSHA256(setup)};
}

void TUpdateServerFixture::ServeInfo(const std::vector<THalvernUpdatePackage>& packages,
                                     bool english) {
  Server.Serve(english ? kEnglishInfoPath : kGermanInfoPath, HttpBody(UpdateInfoXml(packages)));
}

std::vector<std::string> TUpdateServerFixture::LeftDownloadFolders() const {
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(TempFolder())) {
    // The prefix matches the pattern THalvernUpdateManager::NewPrivateFolder hands to mkdtemp.
    if (entry.path().filename().string().starts_with("ferulan-update-")) {
      folders.push_back(entry.path().string());
    }
  }
  return folders;
}
