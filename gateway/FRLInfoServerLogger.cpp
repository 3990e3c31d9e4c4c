#include "gateway/FRLInfoServerLogger.h"

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <thread>

#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernSecretMask.h"
#include "foundation/HalvernText.h"
#include "gateway/FRLInfoServerRequest.h"
#include "platform/FormatSettings.h"
#include "platform/SystemError.h"

namespace {

// The little-endian bytes of the UTF-16 code units of `text`.
std::string Utf16LEBytes(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

}  // namespace

TFRLInfoServerLogger::TFRLInfoServerLogger(const TFRLInfoServerLogOptions& log_options)
    : FLogOptions(log_options) {}

TFRLInfoServerLogger::~TFRLInfoServerLogger() = default;

TFRLInfoServerLogOptions TFRLInfoServerLogger::LogOptions() const {
  THalvernLockGuard guard(FCriticalSection);
  return FLogOptions;
}

void TFRLInfoServerLogger::SetLogOptions(const TFRLInfoServerLogOptions& log_options) {
  THalvernLockGuard guard(FCriticalSection);
  FLogOptions = log_options;
}

namespace {

// A second host process writing the same log holds the file for the moment
// of its own write, so a refused open is tried again; but anyone who may read
// the log can hold it for ever, and every logging call waits behind the one
// that holds the logger's lock. So one line waits at most this long, counted
// from the call, for the logger's lock and the file together; then it is lost.
constexpr std::chrono::milliseconds kLogWaitBound{500};
constexpr std::chrono::milliseconds kLogOpenPause{10};

// The log shows the callers' addresses and query strings: readable by the
// owner's group (the administrators), not by every local user.
constexpr mode_t kLogFileMode = 0640;

using TLogClock = std::chrono::steady_clock;

std::chrono::milliseconds TimeLeft(TLogClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TLogClock::now());
  return std::max(left, std::chrono::milliseconds{0});
}

// Opened without sharing, so that the line goes in as one piece; retried
// while the file is in use, until `deadline`.
std::unique_ptr<THalvernFileStream> OpenLogFile(const std::string& path,
                                                TLogClock::time_point deadline) {
  for (;;) {
    try {
      return std::make_unique<THalvernFileStream>(std::make_unique<THalvernFileHandle>(
          path, fomOpenReadWriteOrCreate, famShareExclusive, kLogFileMode, TimeLeft(deadline)));
    } catch (const EHalvernFileHandleError& error) {
      if (error.ErrorCode() != kErrorSharingViolation) throw;
      if (TLogClock::now() + kLogOpenPause > deadline) throw;
    }
    std::this_thread::sleep_for(kLogOpenPause);
  }
}

}  // namespace

void TFRLInfoServerLogger::Log(const std::string& message) {
  const TLogClock::time_point deadline = TLogClock::now() + kLogWaitBound;
  THalvernLockGuard guard(FCriticalSection);
  try {
    const std::string bytes = Utf16LEBytes(message + "\r\n");
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
    const std::unique_ptr<THalvernFileStream> file = OpenLogFile(FLogOptions.FilePath(), deadline);
    file->Seek(0, soEnd);
    file->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  } catch (const std::exception&) {
    // Logging never fails a call: the line is lost.
  }
}

void TFRLInfoServerLogger::Log(const std::string& prefix, const TFRLInfoServerRequest& request) {
  const TFRLInfoServerLogFields fields = LogOptions().LogFields();
  const TFRLInfoServerRemoteHost* host = request.RemoteHost();
  std::string line = prefix + " " + FRLLogTimestamp(Now()) + ": ";
  if (host != nullptr && fields.Contains(lfDate)) line += DateToStr(request.DateTime());
  if (host != nullptr && fields.Contains(lfIPAddress)) line += " - " + host->IPAddress();
  if (fields.Contains(lfURL)) line += " " + MaskQuerySecrets(request.QueryString());
  if (host != nullptr && fields.Contains(lfBrowser)) line += " - " + host->BrowserAsString();
  Log(line);
}

void TFRLInfoServerLogger::AddServerLog(const std::string& message, EXTENSION_CONTROL_BLOCK& ecb) {
  if (ecb.ServerSupportFunction == nullptr) return;
  // The host takes the text with its terminating NUL, and the size counts it.
  std::string text = message;
  uint32_t size = static_cast<uint32_t>(text.size() + 1);
  ecb.ServerSupportFunction(ecb.ConnID, HSE_APPEND_LOG_PARAMETER, text.data(), &size, nullptr);
}

std::string FRLLogTimestamp(TDateTime value) {
  const TFormatSettings& settings = HalvernFormatSettings();
  // One format for the whole stamp, so that the milliseconds are rounded
  // together with the seconds they belong to; the ":" before them is literal.
  return FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat + "':'zzz", value,
                        settings);
}
