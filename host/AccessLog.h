// TAccessLog: the host's access log, one line per answered request:
//
//   2024-05-06T14:03:27.118+0200 192.0.2.7 GET /ferulan?x=1 200 5321 text of the extension
//
// local time with milliseconds and offset, client address, method, target,
// status ("-" when the extension's header block had none), bytes sent, and
// the text the extension appended to the call's entry (left out when
// empty). The values of PASSWORD and KEY in the target's query are written
// as "***", as in the gateway's request log. Control characters and backslashes are written as \xHH
// so that every entry stays one line whatever a client or extension sends.
//
// Log rotation renames the file and then asks the host to reopen it
// (SIGHUP): Reopen opens the file under its name anew, and only once that
// has worked does it replace the old handle, so no line is lost on the way.
// An answer takes the current file when it begins and writes its line
// there once it is sent, so that a rotation while it goes out cannot move
// the line of an answer its client already has into the new file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

class EAccessLogError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

struct TAccessLogEntry {
  std::chrono::system_clock::time_point Time;
  std::string ClientAddress;
  std::string Method;
  std::string Target;
  int Status = 0;  // 0: unknown
  uint64_t Bytes = 0;
  std::string AppendedText;
};

// One opened file of the access log; closed once nobody holds it.
class TAccessLogFile {
 public:
  explicit TAccessLogFile(int file) : FFile(file) {}
  ~TAccessLogFile();
  TAccessLogFile(const TAccessLogFile&) = delete;
  TAccessLogFile& operator=(const TAccessLogFile&) = delete;

  // Appends one line; lines of concurrent calls never mix. A failed write is dropped.
  void Write(const TAccessLogEntry& entry) HALVERN_EXCLUDES(FLock);

 private:
  THalvernStdMutex FLock;
  // Written to under the lock only, so that the lines of concurrent calls never mix.
  const int FFile;
};

class TAccessLog {
 public:
  // Opens (creates) the file for appending. Throws EAccessLogError.
  explicit TAccessLog(const std::string& path);
  TAccessLog(const TAccessLog&) = delete;
  TAccessLog& operator=(const TAccessLog&) = delete;

  // The file that lines go to now.
  std::shared_ptr<TAccessLogFile> CurrentFile() HALVERN_EXCLUDES(FLock);
  // Appends one line to the current file.
  void Write(const TAccessLogEntry& entry) { CurrentFile()->Write(entry); }

  // Opens the file under its name anew (after a rotation renamed it) and
  // writes to the new file from then on. When it cannot be opened, the old
  // handle stays and EAccessLogError says why.
  void Reopen() HALVERN_EXCLUDES(FLock);

  // The line of one entry, with its line feed.
  static std::string FormatLine(const TAccessLogEntry& entry);

 private:
  const std::string FPath;
  THalvernStdMutex FLock;
  std::shared_ptr<TAccessLogFile> FFile HALVERN_GUARDED_BY(FLock);
};
