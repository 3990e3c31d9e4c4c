#include "host/AccessLog.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void AppendEscaped(std::string& line, const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0x0F];
    } else {
      line += c;
    }
  }
}

void AppendField(std::string& line, const std::string& text) {
  line += ' ';
  if (text.empty()) {
    line += '-';
  } else {
    AppendEscaped(line, text);
  }
}

std::string FormatTime(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
  tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  char zone[8];
  strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
  strftime(zone, sizeof(zone), "%z", &local);
  char text[64];
  snprintf(text, sizeof(text), "%s.%03d%s", date, static_cast<int>(millis), zone);
  return text;
}

int OpenAccessLog(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (file < 0) {
    throw EAccessLogError("cannot open the access log " + path + ": " + std::strerror(errno));
  }
  return file;
}

}  // namespace

TAccessLog::TAccessLog(const std::string& path) : FPath(path) {
  const int file = OpenAccessLog(path);
  THalvernLockGuard guard(FLock);
  FFile = file;
}

void TAccessLog::Reopen() {
  const int file = OpenAccessLog(FPath);
  THalvernLockGuard guard(FLock);
  close(FFile);
  FFile = file;
}

TAccessLog::~TAccessLog() {
  THalvernLockGuard guard(FLock);
  if (FFile >= 0) close(FFile);
}

std::string TAccessLog::FormatLine(const TAccessLogEntry& entry) {
  std::string line = FormatTime(entry.Time);
  AppendField(line, entry.ClientAddress);
  AppendField(line, entry.Method);
  AppendField(line, entry.Target);
  AppendField(line, entry.Status > 0 ? std::to_string(entry.Status) : std::string());
  AppendField(line, std::to_string(entry.Bytes));
  if (!entry.AppendedText.empty()) {
    line += ' ';
    AppendEscaped(line, entry.AppendedText);
  }
  line += '\n';
  return line;
}

void TAccessLog::Write(const TAccessLogEntry& entry) {
  const std::string line = FormatLine(entry);
  THalvernLockGuard guard(FLock);
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(FFile, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}
