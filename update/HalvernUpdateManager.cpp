/*
 * Drives one update for a product. CheckForUpdate loads the update information from UpdateURL (an
 * address or a file path), picks the product's package and keeps its details when the package is
 * newer than ProductVersion. DownloadUpdate then fetches or copies the setup into a fresh private
 * folder and checks its size and digest, and LaunchUpdate hands the setup to Launcher. The
 * expected order is CheckForUpdate, DownloadUpdate, then LaunchUpdate or MoveSetupTo. The private
 * folder is removed on any download failure, before a new download, by MoveSetupTo and at
 * destruction unless the setup was launched.
 */
#include "update/HalvernUpdateManager.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernSystemErrorRaise.h"
#include "foundation/HalvernText.h"
#include "update/HalvernSHA256.h"
#include "update/HalvernURLDownload.h"
#include "update/HalvernUpdateInfo.h"
#include "update/HalvernVersionCompare.h"

namespace {

namespace fs = std::filesystem;

// The update information is a few lines; anything much larger is not one.
constexpr int64_t kMaxUpdateInfoSize = 1024 * 1024;
constexpr size_t kCopyChunkSize = 64 * 1024;

constexpr const char* kEnglishInfoPath = "/bin/en/ferulan/v6/ferulan6infoserver.updateinfo";
constexpr const char* kGermanInfoPath = "/bin/de/ferulan/v6/ferulan6infoserver.updateinfo";

// The last part of `name`, which may be a path of either kind; empty when
// that part names no file.
std::string PlainFileName(const std::string& name) {
  // Splitting on both separators means a path of either kind yields only its last part. For
  // example, "..\x\setup.sh" gives "setup.sh", and "a/.." gives an empty name.
  const size_t separator = name.find_last_of("/\\");
  std::string plain = separator == std::string::npos ? name : name.substr(separator + 1);
  return plain == "." || plain == ".." ? std::string() : plain;
}

}  // namespace

std::string UpdateServerAddress() {
  const char* address = std::getenv(kUpdateURLVariable);
  std::string server = address != nullptr && *address != '\0' ? address : kDefaultUpdateServer;
  while (server.ends_with('/')) server.pop_back();
  return server;
}

std::string UpdateInfoURL(const std::string& language) {
  return UpdateServerAddress() +
         (SameTextAscii(language, "en") ? kEnglishInfoPath : kGermanInfoPath);
}

THalvernUpdateManager::THalvernUpdateManager(std::string product_id)
    : FProductID(std::move(product_id)) {}

THalvernUpdateManager::~THalvernUpdateManager() {
  // A launched setup may still be running from the private folder, so the folder is kept.
  if (!FLaunched) RemovePrivateFolder();
}

bool THalvernUpdateManager::CheckForUpdate() {
  try {
    THalvernUpdateInfo info;
    FetchInfo(info);
    const THalvernUpdatePackage* package = info.PackageFor(FProductID);
    // An equal or older version is not an update.
    if (package == nullptr || CompareVersions(package->SetupProductVersion, ProductVersion) <= 0) {
      return false;
    }
    TakeOffer(*package);
    return true;
  } catch (const std::exception&) {
    throw EHalvernUpdateError(HalvernBuiltInText(kNoUpdateInformation));
  }
}

void THalvernUpdateManager::FetchInfo(THalvernUpdateInfo& info) const {
  if (!IsURL(UpdateURL)) {
    info.LoadFromFile(UpdateURL);
    return;
  }
  THalvernURLDownload download;
  download.URL = UpdateURL;
  download.MaxSize = kMaxUpdateInfoSize;
  download.OnProgress = [this](uint64_t transferred, uint64_t expected, THalvernURLDownloadStatus,
                               bool& user_abort) {
    if (OnCheckProgress) {
      OnCheckProgress(static_cast<int64_t>(expected), static_cast<int64_t>(transferred),
                      user_abort);
    }
  };
  // Removed first, so a stopped fetch leaves no older copy of the information in the cache.
  download.DeleteCache();
  std::string cache_file;
  // After a stop, `info` stays empty, so PackageFor finds nothing and CheckForUpdate returns
  // false.
  if (!download.DownloadToCacheFile(cache_file)) return;
  info.LoadFromFile(cache_file);
}

void THalvernUpdateManager::TakeOffer(const THalvernUpdatePackage& package) {
  const std::string file_name = PlainFileName(package.SetupFileName);
  // An empty name would make DownloadUpdate's target the private folder itself.
  if (file_name.empty()) throw EHalvernUpdateInfoError("SetupFileName names no file");
  FSetupFileName = file_name;
  FSetupProductVersion = package.SetupProductVersion;
  FSetupURL = package.SetupURL;
  FSetupSize = package.SetupSize;
  FSetupSHA256 = package.SetupSHA256;
}

bool THalvernUpdateManager::DownloadUpdate() {
  // Only https counts as secure; ftp, http and plain file paths all need a digest.
  const bool secure = SameTextAscii(FSetupURL.substr(0, FSetupURL.find(':')), "https");
  if (!secure && FSetupSHA256.empty()) {
    throw EHalvernUpdateError(HalvernBuiltInText(kUnverifiableSetupText));
  }
  RemovePrivateFolder();
  const std::string target =
      (fs::path(NewPrivateFolder()) / PlainFileName(FSetupFileName)).string();
  try {
    const bool complete = IsURL(FSetupURL) ? Fetch(target) : Copy(target);
    if (!complete) {
      RemovePrivateFolder();
      return false;
    }
    Verify(target);
  } catch (...) {
    RemovePrivateFolder();
    throw;
  }
  // From here on, FSetupFileName holds the full path of the verified setup, which LaunchUpdate and
  // MoveSetupTo use.
  FSetupFileName = target;
  return true;
}

std::string THalvernUpdateManager::NewPrivateFolder() {
  const fs::path parent =
      DownloadFolder.empty() ? fs::temp_directory_path() : fs::path(DownloadFolder);
  // mkdtemp makes the folder for its caller only (mode 0700) under a name
  // nobody can guess beforehand.
  std::string pattern = (parent / "ferulan-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) RaiseSystemError(errno);
  FPrivateFolder = pattern;
  return FPrivateFolder;
}

bool THalvernUpdateManager::Fetch(const std::string& target) {
  THalvernURLDownload download;
  download.URL = FSetupURL;
  // Without a digest only the https server vouches for the setup, so it
  // must not come from anywhere else.
  download.Protocols = FSetupSHA256.empty() ? "https" : "ftp,http,https";
  // The announced size also caps the transfer, so a larger file fails during the download rather
  // than at Verify.
  download.MaxSize = FSetupSize;
  download.OnProgress = [this](uint64_t transferred, uint64_t expected, THalvernURLDownloadStatus,
                               bool& user_abort) {
    // When the server announces no size, the package's size is reported as the total.
    const int64_t total = expected > 0 ? static_cast<int64_t>(expected) : FSetupSize;
    if (OnDownloadProgress) {
      OnDownloadProgress(total, static_cast<int64_t>(transferred), user_abort);
    }
  };
  try {
    return download.DownloadToFile(target);
  } catch (const EHalvernURLDownloadError&) {
    // A setup larger than announced is reported as damaged; other download errors pass through
    // unchanged.
    if (download.SizeLimitExceeded()) {
      throw EHalvernUpdateError(HalvernBuiltInText(kDamagedSetupText));
    }
    throw;
  }
}

bool THalvernUpdateManager::Copy(const std::string& target) {
  std::ifstream source(FSetupURL, std::ios::binary);
  if (!source) RaiseSystemError(errno != 0 ? errno : ENOENT);
  std::ofstream destination(target, std::ios::binary | std::ios::trunc);
  if (!destination) RaiseSystemError(errno != 0 ? errno : EACCES);
  int64_t copied = 0;
  char buffer[kCopyChunkSize];
  while (source.read(buffer, sizeof buffer) || source.gcount() > 0) {
    copied += source.gcount();
    // For example, with FSetupSize 100000, the second 64 KiB chunk brings `copied` to 131072, so
    // the copy stops as damaged.
    if (copied > FSetupSize) throw EHalvernUpdateError(HalvernBuiltInText(kDamagedSetupText));
    if (!destination.write(buffer, source.gcount())) RaiseSystemError(errno != 0 ? errno : EIO);
    bool user_abort = false;
    if (OnDownloadProgress) OnDownloadProgress(FSetupSize, copied, user_abort);
    if (user_abort) return false;
  }
  destination.close();
  if (!destination) RaiseSystemError(errno != 0 ? errno : EIO);
  return true;
}

void THalvernUpdateManager::Verify(const std::string& target) const {
  std::error_code error;
  const auto size = fs::file_size(target, error);
  // The size must match exactly; a file whose size cannot be read fails too.
  const bool size_fits = !error && static_cast<int64_t>(size) == FSetupSize;
  // The digest is checked only when the package gives one; DownloadUpdate has already required
  // https when it does not.
  if (!size_fits || (!FSetupSHA256.empty() && !SameDigest(FileSHA256(target), FSetupSHA256))) {
    throw EHalvernUpdateError(HalvernBuiltInText(kDamagedSetupText));
  }
}

bool THalvernUpdateManager::LaunchUpdate() {
  // Without a downloaded setup in a private folder, or without a Launcher, there is nothing to
  // launch.
  if (FPrivateFolder.empty() || !Launcher) return false;
  FLaunched = Launcher(FSetupFileName);
  return FLaunched;
}

std::string THalvernUpdateManager::MoveSetupTo(const std::string& folder) {
  const std::string target = (fs::path(folder) / fs::path(FSetupFileName).filename()).string();
  // fs::rename throws on failure, for example across filesystems, leaving FSetupFileName and the
  // private folder as they were.
  fs::rename(FSetupFileName, target);
  FSetupFileName = target;
  RemovePrivateFolder();
  return target;
}

void THalvernUpdateManager::RemovePrivateFolder() {
  if (FPrivateFolder.empty()) return;
  std::error_code ignored;
  fs::remove_all(FPrivateFolder, ignored);
  // Cleared so that later calls, including the destructor, do not try to remove the folder again.
  FPrivateFolder.clear();
}
