#include "gateway/FRLInfoServerLogger.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <thread>

#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernText.h"
#include "gateway/FRLInfoServerRequest.h"
#include "platform/FormatSettings.h"
#include "platform/SystemError.h"

namespace {

constexpr std::string_view kMask = "***";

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

// Whether `c` ends an item of a query string: the call parameters are
// split at "&" and at control characters and spaces alike.
bool EndsItem(char c) {
  return c == '&' || static_cast<unsigned char>(c) <= ' ';
}

// Where the quoted item that opens at `open` ends: after its closing quote
// (two double quotes inside stand for one), or at the end of the text.
size_t EndOfQuotedItem(std::string_view query, size_t open) {
  size_t pos = open + 1;
  while (pos < query.size()) {
    if (query[pos] != '"') {
      ++pos;
    } else if (pos + 1 < query.size() && query[pos + 1] == '"') {
      pos += 2;
    } else {
      return pos + 1;
    }
  }
  return pos;
}

// Whether the item `item` (without quotes) carries a secret: its name before
// the first "=" is PASSWORD or KEY in any letter case.
bool IsSecretItem(std::string_view item) {
  const size_t equals = item.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = item.substr(0, equals);
  return SameTextAscii(name, "PASSWORD") || SameTextAscii(name, "KEY");
}

// `item` with a non-empty value after its first "=" replaced by the mask.
// A quoted item keeps its closing quote.
std::string MaskedItem(std::string_view item, bool quoted) {
  const size_t value_begin = item.find('=') + 1;
  size_t value_end = item.size();
  if (quoted && value_end > value_begin && item[value_end - 1] == '"') --value_end;
  if (value_end == value_begin) return std::string(item);
  return std::string(item.substr(0, value_begin)) + std::string(kMask) +
         std::string(item.substr(value_end));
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
// of its own write, so a refused open is tried again for about half a second
// before the line is given up.
constexpr int kLogOpenAttempts = 50;
constexpr std::chrono::milliseconds kLogOpenPause{10};

// Opened without sharing, so that the line goes in as one piece.
std::unique_ptr<THalvernFileStream> OpenLogFile(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    try {
      return std::make_unique<THalvernFileStream>(path, fomOpenReadWriteOrCreate,
                                                  famShareExclusive);
    } catch (const EHalvernFileHandleError& error) {
      if (error.ErrorCode() != kErrorSharingViolation || attempt == kLogOpenAttempts) throw;
    }
    std::this_thread::sleep_for(kLogOpenPause);
  }
}

}  // namespace

void TFRLInfoServerLogger::Log(const std::string& message) {
  THalvernLockGuard guard(FCriticalSection);
  try {
    const std::string bytes = Utf16LEBytes(message + "\r\n");
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
    const std::unique_ptr<THalvernFileStream> file = OpenLogFile(FLogOptions.FilePath());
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
  if (fields.Contains(lfURL)) line += " " + FRLMaskSecrets(request.QueryString());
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

std::string FRLMaskSecrets(const std::string& query) {
  std::string masked;
  masked.reserve(query.size());
  size_t pos = 0;
  while (pos < query.size()) {
    if (EndsItem(query[pos])) {
      masked += query[pos++];
      continue;
    }
    // A quoted item reaches to its closing quote, across any "&" inside it,
    // as the call parameters read it.
    const bool quoted = query[pos] == '"';
    size_t end = pos;
    if (quoted) {
      end = EndOfQuotedItem(query, pos);
    } else {
      while (end < query.size() && !EndsItem(query[end])) ++end;
    }
    const std::string_view item = std::string_view(query).substr(pos, end - pos);
    const std::string_view name_and_value = quoted ? item.substr(1) : item;
    if (IsSecretItem(name_and_value)) {
      masked += MaskedItem(item, quoted);
    } else {
      masked += item;
    }
    pos = end;
  }
  return masked;
}
