// THalvernURLDownload: fetches one address (ftp, http or https, through
// libcurl) into a file, or into the program's download cache under
// $XDG_CACHE_HOME, reporting progress to a handler that can stop it.
//
// The transfer is strict, so that an error never passes for a file: an HTTP
// error status fails the download (404 and 410 as "not found"), redirects
// are followed over https only, a connection must come up within 30 seconds
// and a transfer that stalls (under one byte a second for a minute) fails.
// MaxSize caps what is accepted. The file of a failed or stopped download is
// removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/HalvernExceptions.h"

enum THalvernURLDownloadStatus {
  udsUnknown,
  udsFindingResource,
  udsConnecting,
  udsBeginDownloadData,
  udsDownloadingData,
  udsEndDownloadData
};

// Called on the downloading thread; setting `user_abort` stops the download.
// `expected` is 0 while the size is unknown.
using THalvernURLDownloadProgress = std::function<void(
    uint64_t transferred, uint64_t expected, THalvernURLDownloadStatus status, bool& user_abort)>;

// The codes of EHalvernURLDownloadError that have texts of their own. Every
// other code is curl's result code, or the HTTP status of an error answer.
inline constexpr int32_t kDownloadAborted = static_cast<int32_t>(0x80004004);
inline constexpr int32_t kDownloadResourceNotFound = static_cast<int32_t>(0x800C0005);
inline constexpr int32_t kDownloadObjectNotFound = static_cast<int32_t>(0x800C0006);

inline constexpr const char* kDownloadErrorText = "Download-Fehler: %s";
inline constexpr const char* kDownloadAbortedText = "Vorzeitiger Abbruch durch Benutzer.";
inline constexpr const char* kDomainNotFoundText = "Domäne wurde nicht gefunden.";
inline constexpr const char* kFileNotFoundText = "Datei wurde nicht gefunden.";
inline constexpr const char* kUnknownDownloadErrorText = "Unbekannter Fehler (%s).";

// "Download-Fehler: " and the text for the code.
class EHalvernURLDownloadError : public EHalvernException {
 public:
  explicit EHalvernURLDownloadError(int32_t error_code);
  int32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMsg() const { return FErrorMsg; }

 private:
  int32_t FErrorCode;
  std::string FErrorMsg;
};

// The text for a code: empty for 0.
std::string URLDownloadErrorMessage(int32_t error_code);

// Whether `address` is a URL (its scheme, the text before the first colon,
// is ftp, http or https in any letter case) rather than a file path.
bool IsURL(std::string_view address);

// The program's download cache, $XDG_CACHE_HOME/ferulan-infoserver (or
// ~/.cache/ferulan-infoserver).
std::string HalvernDownloadCacheFolder();

class THalvernURLDownload {
 public:
  std::string URL;
  THalvernURLDownloadProgress OnProgress;
  // The schemes the first request may use, comma separated (curl's names).
  std::string Protocols = "ftp,http,https";
  // Downloads larger than this fail; no cap when negative.
  int64_t MaxSize = -1;

  // True when the file is complete, false when OnProgress stopped the
  // download; raises EHalvernURLDownloadError on every other failure.
  bool DownloadToFile(const std::string& file_name);
  // Like DownloadToFile, into the cache file of URL; `cache_file_name` is
  // cleared first and receives the cache file's path on success.
  bool DownloadToCacheFile(std::string& cache_file_name);
  // Removes the cache file of URL, if there is one.
  void DeleteCache() const;
  // The cache file that stands for URL.
  std::string CacheFileName() const;

  // After a failed download: whether it failed because it exceeded MaxSize.
  bool SizeLimitExceeded() const { return FSizeLimitExceeded; }

 private:
  bool FSizeLimitExceeded = false;
};
