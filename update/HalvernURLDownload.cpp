/*
 * Wraps one libcurl easy transfer per download. NewCurl configures the handle and wires WriteData
 * and ReportProgress to a TTransfer holding the open file, the size cap and the handler.
 * DownloadToFile runs the transfer, closes the file and turns the outcome into true, false
 * (stopped by the handler) or EHalvernURLDownloadError. DownloadToCacheFile downloads into a
 * temporary sibling and renames it onto the cache file, which is named after the URL's SHA-256.
 * ErrorCodeOf maps HTTP error statuses and a few curl results onto the three codes that have their
 * own texts; every other code passes through.
 */
#include "update/HalvernURLDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernSystemErrorRaise.h"
#include "foundation/HalvernText.h"
#include "update/HalvernSHA256.h"

namespace {

namespace fs = std::filesystem;

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 5;

// One transfer into an open file, with what the callbacks need.
struct TTransfer {
  std::FILE* File = nullptr;
  // Negative means no cap, as for THalvernURLDownload::MaxSize.
  int64_t MaxSize = -1;
  int64_t Written = 0;
  // Set when WriteData refuses a chunk, because curl itself then reports only a write error.
  bool SizeExceeded = false;
  // Lets only the first report that has bytes say udsBeginDownloadData; later reports say
  // udsDownloadingData.
  bool DataBegan = false;
  const THalvernURLDownloadProgress* Progress = nullptr;
};

size_t WriteData(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  // Checked before writing, so the file never exceeds MaxSize. For example, with MaxSize 100 and
  // 90 bytes already written, a 16-byte chunk gives 106, which is refused. Returning less than
  // `bytes` makes curl abort with CURLE_WRITE_ERROR.
  if (transfer.MaxSize >= 0 && transfer.Written + static_cast<int64_t>(bytes) > transfer.MaxSize) {
    transfer.SizeExceeded = true;
    return 0;
  }
  transfer.Written += static_cast<int64_t>(bytes);
  // A short fwrite returns fewer bytes than offered, which curl also treats as a write error.
  return std::fwrite(data, 1, bytes, transfer.File);
}

int ReportProgress(void* user, curl_off_t expected, curl_off_t transferred, curl_off_t,
                   curl_off_t) {
  auto& transfer = *static_cast<TTransfer*>(user);
  // Without a handler, returning 0 lets curl continue.
  if (!*transfer.Progress) return 0;
  THalvernURLDownloadStatus status = udsConnecting;
  if (transferred > 0) {
    status = transfer.DataBegan ? udsDownloadingData : udsBeginDownloadData;
    transfer.DataBegan = true;
  }
  bool user_abort = false;
  (*transfer.Progress)(static_cast<uint64_t>(transferred), static_cast<uint64_t>(expected), status,
                       user_abort);
  // A nonzero return stops curl with CURLE_ABORTED_BY_CALLBACK, which DownloadToFile reports as
  // false.
  return user_abort ? 1 : 0;
}

void InitializeCurlOnce() {
  static std::once_flag once;
  // curl_global_init must run once before any easy handle is made and is not thread-safe;
  // call_once serialises the first callers.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The HTTP status of an error answer; 0 for any other transfer.
long HttpErrorStatus(CURL* curl) {
  const char* scheme = nullptr;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const bool http =
      scheme != nullptr && (SameTextAscii(scheme, "http") || SameTextAscii(scheme, "https"));
  // Limited to http and https because for ftp the response code holds FTP reply codes, where 400
  // and above mean something else.
  return http && status >= 400 ? status : 0;
}

// The error code for a failed transfer. An error answer counts as such even
// when its announced size ended the transfer first.
int32_t ErrorCodeOf(CURLcode result, CURL* curl) {
  if (const long status = HttpErrorStatus(curl); status != 0) {
    // For example, 404 and 410 become kDownloadObjectNotFound, while 503 stays 503.
    return status == 404 || status == 410 ? kDownloadObjectNotFound : static_cast<int32_t>(status);
  }
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return kDownloadResourceNotFound;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FILE_COULDNT_READ_FILE:
      return kDownloadObjectNotFound;
    default:
      return static_cast<int32_t>(result);
  }
}

using TCurl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

TCurl NewCurl(const THalvernURLDownload& download, TTransfer& transfer) {
  InitializeCurlOnce();
  TCurl curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw EHalvernURLDownloadError(CURLE_FAILED_INIT);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, download.URL.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, download.Protocols.c_str());
  // Redirects may lead only to https, whatever Protocols allows for the first request.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An HTTP status of 400 or more ends the transfer as an error instead of the error page being
  // written into the file.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Together with LOW_SPEED_TIME, this fails a transfer that moves under one byte a second for 60
  // seconds.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // Keeps curl from using signals for its timeouts, which is needed when downloads run on threads
  // other than the main one.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "ferulanInfoServerControl");
  if (download.MaxSize >= 0) {
    // Lets curl refuse early when the server announces a larger size; WriteData still enforces the
    // cap when no size is announced.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(download.MaxSize));
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // curl calls the progress function only while NOPROGRESS is off.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  return curl;
}

void Notify(const THalvernURLDownloadProgress& progress, uint64_t transferred,
            THalvernURLDownloadStatus status) {
  bool ignored = false;
  // Passes `transferred` as `expected` too. The abort flag is ignored because these reports come
  // before or after the transfer itself.
  if (progress) progress(transferred, transferred, status, ignored);
}

void RemoveFile(const std::string& file_name) {
  std::error_code ignored;
  fs::remove(file_name, ignored);
}

}  // namespace

EHalvernURLDownloadError::EHalvernURLDownloadError(int32_t error_code)
    : EHalvernException(
          HalvernBuiltInFormat(kDownloadErrorText, {URLDownloadErrorMessage(error_code)})),
      FErrorCode(error_code),
      FErrorMsg(URLDownloadErrorMessage(error_code)) {}

std::string URLDownloadErrorMessage(int32_t error_code) {
  switch (error_code) {
    case 0:
      return {};
    case kDownloadAborted:
      return HalvernBuiltInText(kDownloadAbortedText);
    case kDownloadResourceNotFound:
      return HalvernBuiltInText(kDomainNotFoundText);
    case kDownloadObjectNotFound:
      return HalvernBuiltInText(kFileNotFoundText);
    default:
      return HalvernBuiltInFormat(kUnknownDownloadErrorText, {IntToStr(error_code)});
  }
}

bool IsURL(std::string_view address) {
  const std::string_view scheme = address.substr(0, address.find(':'));
  return SameTextAscii(scheme, "ftp") || SameTextAscii(scheme, "http") ||
         SameTextAscii(scheme, "https");
}

std::string HalvernDownloadCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (cache != nullptr && *cache == '/') {
    base = cache;
  } else {
    // A relative or empty XDG_CACHE_HOME is treated like an unset one. The fallback is HOME, or
    // /tmp when HOME is unset or empty.
    base = fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".cache";
  }
  return (base / "ferulan-infoserver").string();
}

bool THalvernURLDownload::DownloadToFile(const std::string& file_name) {
  // Reset first, so a result from an earlier call does not outlive this one.
  FSizeLimitExceeded = false;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(file_name.c_str(), "wb"),
                                                          &std::fclose);
  if (!file) RaiseSystemError(errno);
  TTransfer transfer{.File = file.get(), .MaxSize = MaxSize, .Progress = &OnProgress};
  const TCurl curl = NewCurl(*this, transfer);
  Notify(OnProgress, 0, udsFindingResource);
  const CURLcode result = curl_easy_perform(curl.get());
  // The file is closed before the result is judged, because a failed final flush also leaves the
  // file incomplete.
  const bool closed = std::fclose(file.release()) == 0;
  if (result == CURLE_OK && closed) {
    Notify(OnProgress, static_cast<uint64_t>(transfer.Written), udsEndDownloadData);
    return true;
  }
  // Every failure and every stop removes the partial file.
  RemoveFile(file_name);
  if (result == CURLE_ABORTED_BY_CALLBACK) return false;
  // A stop caused by an HTTP error answer does not count as exceeding MaxSize, so the caller sees
  // the HTTP error rather than a size complaint.
  FSizeLimitExceeded = (transfer.SizeExceeded || result == CURLE_FILESIZE_EXCEEDED) &&
                       HttpErrorStatus(curl.get()) == 0;
  // A CURLE_OK result here means only fclose failed, which is reported as a write error.
  throw EHalvernURLDownloadError(result == CURLE_OK ? CURLE_WRITE_ERROR
                                                    : ErrorCodeOf(result, curl.get()));
}

bool THalvernURLDownload::DownloadToCacheFile(std::string& cache_file_name) {
  cache_file_name.clear();
  const std::string target = CacheFileName();
  fs::create_directories(fs::path(target).parent_path());
  // Restricts the cache folder to its owner each time a download is made.
  fs::permissions(fs::path(target).parent_path(), fs::perms::owner_all);
  // Into a file of its own first, so that a reader of the cache never sees
  // a partial file.
  std::string part = target + ".part-XXXXXX";
  const int descriptor = mkstemp(part.data());
  if (descriptor < 0) RaiseSystemError(errno);
  // mkstemp only reserves a unique name; the descriptor is closed because DownloadToFile reopens
  // the path with fopen.
  close(descriptor);
  // On a stop, DownloadToFile has already removed the part file.
  if (!DownloadToFile(part)) return false;
  std::error_code error;
  // Within one filesystem, rename replaces the target in a single step.
  fs::rename(part, target, error);
  if (error) {
    RemoveFile(part);
    RaiseSystemError(error.value());
  }
  cache_file_name = target;
  return true;
}

void THalvernURLDownload::DeleteCache() const {
  RemoveFile(CacheFileName());
}

std::string THalvernURLDownload::CacheFileName() const {
  // Hashing gives the same URL the same 64-character name every time, with no path characters in
  // it.
  return (fs::path(HalvernDownloadCacheFolder()) / TextSHA256(URL)).string();
}
