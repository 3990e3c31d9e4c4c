// THalvernUpdateManager: the update check and download behind the update
// assistant and `ferulan-config check-update` / `download-update`.
//
// CheckForUpdate fetches the update information (UpdateURL: an address, or
// a file path) and decides whether it offers this product a newer version.
// DownloadUpdate fetches that setup into a new private folder (mode 0700)
// and proves it is the announced file before anyone may start it: its size
// must be SetupSize and, when the information gives a SHA-256 digest, the
// digest must match. A setup from anywhere but an https address is only
// taken with a digest, because nothing else vouches for it. LaunchUpdate
// hands the verified setup to the Launcher.
//
// The private folder and what is in it are removed with the manager, unless
// the setup was launched (the setup may still be reading itself) or moved
// elsewhere with MoveSetupTo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/HalvernExceptions.h"

inline constexpr const char* kNoUpdateInformation =
    "Es stehen keine Update-Informationen zur Verfügung!";
inline constexpr const char* kNoUpdateAvailableText =
    "Es ist keine aktualisierte Version des Ferulan InfoServers verfügbar.";
inline constexpr const char* kDamagedSetupText =
    "Die heruntergeladene Datei ist beschädigt oder unvollständig.";
inline constexpr const char* kUnverifiableSetupText =
    "Das Update wird nicht geladen: Es kommt nicht über eine sichere Verbindung (https), "
    "und die Update-Informationen nennen keine Prüfsumme dafür.";

// The update server: $FERULAN_UPDATE_URL (scheme, host and port, such as
// http://127.0.0.1:8999) when set and not empty, else the vendor's server.
inline constexpr const char* kUpdateURLVariable = "FERULAN_UPDATE_URL";
inline constexpr const char* kDefaultUpdateServer = "https://download.quelmar-systems.example";
std::string UpdateServerAddress();
// The update information for the configuration's language: the English file
// for "en" (any letter case), the German one for every other language.
std::string UpdateInfoURL(const std::string& language);

inline constexpr const char* kFerulanProductID = "ferulan6";

// Errors of the check ("Es stehen keine Update-Informationen zur
// Verfügung!") and of the verification of a download.
class EHalvernUpdateError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

// Called on the downloading thread; setting `user_abort` stops the download.
using THalvernUpdateProgress =
    std::function<void(int64_t total_file_size, int64_t total_bytes_transferred, bool& user_abort)>;
// Starts a setup; true when it was started.
using THalvernUpdateLauncher = std::function<bool(const std::string& file_name)>;

class THalvernUpdateManager {
 public:
  explicit THalvernUpdateManager(std::string product_id);
  ~THalvernUpdateManager();
  THalvernUpdateManager(const THalvernUpdateManager&) = delete;
  THalvernUpdateManager& operator=(const THalvernUpdateManager&) = delete;

  const std::string& ProductID() const { return FProductID; }
  // The installed version; empty when unknown (then any version is newer).
  std::string ProductVersion;
  std::string UpdateURL;
  // Where DownloadUpdate makes its private folder; the temporary folder
  // ($TMPDIR or /tmp) when empty.
  std::string DownloadFolder;
  THalvernUpdateProgress OnDownloadProgress;
  // Called on the checking thread while the update information is fetched
  // from an address; setting `user_abort` stops the check, which then finds
  // no update.
  THalvernUpdateProgress OnCheckProgress;
  THalvernUpdateLauncher Launcher;

  // After a positive check the setup's plain file name; after DownloadUpdate
  // its full path.
  const std::string& SetupFileName() const { return FSetupFileName; }
  const std::string& SetupProductVersion() const { return FSetupProductVersion; }
  const std::string& SetupURL() const { return FSetupURL; }
  int64_t SetupSize() const { return FSetupSize; }
  const std::string& SetupSHA256() const { return FSetupSHA256; }

  // True when the update information offers a newer version of this
  // product. Every failure raises EHalvernUpdateError with
  // kNoUpdateInformation.
  bool CheckForUpdate();
  // True when the setup is downloaded and verified; false when
  // OnDownloadProgress stopped it. Raises EHalvernURLDownloadError for a
  // failed download, EHalvernUpdateError for a setup that is not the
  // announced one or cannot be verified, and the system error for a copy.
  // Nothing of a failed or stopped download remains.
  bool DownloadUpdate();
  // Starts the downloaded setup; false when there is none or it did not
  // start. What the Launcher raises passes through.
  bool LaunchUpdate();
  // Moves the downloaded setup into `folder` (replacing a file of its name)
  // and returns its new path.
  std::string MoveSetupTo(const std::string& folder);

 private:
  void FetchInfo(class THalvernUpdateInfo& info) const;
  void TakeOffer(const struct THalvernUpdatePackage& package);
  std::string NewPrivateFolder();
  bool Fetch(const std::string& target);
  bool Copy(const std::string& target);
  void Verify(const std::string& target) const;
  void RemovePrivateFolder();

  std::string FProductID;
  std::string FSetupFileName;
  std::string FSetupProductVersion;
  std::string FSetupURL;
  int64_t FSetupSize = -1;
  std::string FSetupSHA256;
  std::string FPrivateFolder;
  bool FLaunched = false;
};
