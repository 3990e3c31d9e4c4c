/*
 * Formats one line per answered request and appends it to the access log file. TAccessLog keeps
 * the current TAccessLogFile under its lock and hands out shared references to it, so Reopen can
 * swap in a newly opened file while answers still write to the old one. The old file closes when
 * its last reference goes. Each file serialises its own writes under its own lock, so whole lines
 * from concurrent calls never interleave.
 */
#include "host/AccessLog.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/HalvernSecretMask.h"
#include "foundation/HalvernText.h"

namespace {

// An empty value is written as "-" so every line keeps the same number of space-separated fields.
void AppendField(std::string& line, const std::string& text) {
  line += ' ';
  line += text.empty() ? std::string("-") : LogEscaped(text);
}

// The request target with the values of PASSWORD and KEY in its query masked,
// as the gateway's request log writes them.
std::string MaskedTarget(const std::string& target) {
  const size_t question_mark = target.find('?');
  if (question_mark == std::string::npos) return target;
  return target.substr(0, question_mark + 1) +
         MaskQuerySecrets(std::string_view(target).substr(question_mark + 1));
}

std::string FormatTime(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Only the part below one second is kept: 27118 ms since the epoch gives 118, written as ".118".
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
  // With O_APPEND every write lands at the current end of the file. The mode 0640 applies only
  // when the file is created here.
  const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (file < 0) {
    throw EAccessLogError("cannot open the access log " + path + ": " + std::strerror(errno));
  }
  return file;
}

}  // namespace

TAccessLogFile::~TAccessLogFile() {
  close(FFile);
}

void TAccessLogFile::Write(const TAccessLogEntry& entry) {
  // The line is formatted before the lock is taken, so concurrent calls wait only for the write
  // itself.
  const std::string line = TAccessLog::FormatLine(entry);
  THalvernLockGuard guard(FLock);
  size_t written = 0;
  // A short write continues from where it stopped and a signal interruption retries. Any other
  // error, or a write of zero bytes, drops the rest of the line.
  while (written < line.size()) {
    const ssize_t count = ::write(FFile, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}

TAccessLog::TAccessLog(const std::string& path) : FPath(path) {
  auto file = std::make_shared<TAccessLogFile>(OpenAccessLog(path));
  THalvernLockGuard guard(FLock);
  FFile = std::move(file);
}

std::shared_ptr<TAccessLogFile> TAccessLog::CurrentFile() {
  THalvernLockGuard guard(FLock);
  return FFile;
}

void TAccessLog::Reopen() {
  // The file is opened before the lock is taken. If opening throws, FFile still holds the old
  // file.
  auto file = std::make_shared<TAccessLogFile>(OpenAccessLog(FPath));
  THalvernLockGuard guard(FLock);
  // The old file closes once the answers that took it have written their lines.
  FFile = std::move(file);
}

std::string TAccessLog::FormatLine(const TAccessLogEntry& entry) {
  std::string line = FormatTime(entry.Time);
  AppendField(line, entry.ClientAddress);
  AppendField(line, entry.Method);
  AppendField(line, MaskedTarget(entry.Target));
  // A status of 0 becomes an empty string, which AppendField writes as "-".
  AppendField(line, entry.Status > 0 ? std::to_string(entry.Status) : std::string());
  AppendField(line, std::to_string(entry.Bytes));
  if (!entry.AppendedText.empty()) {
    line += ' ';
    line += LogEscaped(entry.AppendedText);
  }
  line += '\n';
  return line;
}
