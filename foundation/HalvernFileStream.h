// The library's own file access: THalvernFileHandle opens a file with an open
// mode and a share mode and keeps it open until it is destroyed;
// THalvernFileStream is the TStream over one such handle.
//
// Share modes follow the rules that the rest of the system expects of its
// files: an open is refused with system error 32 (sharing violation) when it
// wants to read or write what an open handle of the same file denies, or denies
// what an open handle does. The rules hold between all handles of one file, in
// this process and in others. They are kept with advisory open-file-description
// locks on a few one-byte ranges far beyond any real data, so only handles of
// this class (or code honouring the same ranges) take part; a whole-file lock
// taken by other code on the same file looks like a sharing conflict.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/HalvernStream.h"

enum THalvernFileOpenMode {
  fomCreate,                // create the file or truncate an existing one; read and write
  fomOpenRead,              // an existing file, for reading
  fomOpenWrite,             // an existing file, for writing
  fomOpenReadWrite,         // an existing file, for reading and writing
  fomOpenReadWriteOrCreate  // fomOpenReadWrite when the file exists, fomCreate otherwise
};

enum THalvernFileAccessMode {
  famShareExclusive,  // others may neither read nor write
  famShareDenyWrite,  // others may read
  famShareDenyRead,   // others may write
  famShareDenyNone    // others may read and write
};

// Where the share locks lie: one-byte ranges at kHalvernShareLockBase plus the
// range's number, for code outside this class that must honour them.
enum THalvernShareLockRange : int64_t {
  slrOpenedForRead,   // held by every handle open for reading
  slrOpenedForWrite,  // held by every handle open for writing
  slrDeniesRead,      // held by every handle that denies reading to others
  slrDeniesWrite,     // held by every handle that denies writing to others
  slrGate             // held exclusively while an open checks and takes its locks
};
inline constexpr int64_t kHalvernShareLockBase = INT64_MAX - 8;

// How long an open waits for the gate range. Another open holds the gate only
// for a moment, but any local user who may read the file can hold it for ever;
// past this wait the open fails with a sharing violation (32), as if the file
// were in use.
inline constexpr std::chrono::milliseconds kHalvernShareGateTimeOut{1000};
// How often a waiting open looks at the gate again.
inline constexpr std::chrono::milliseconds kHalvernShareGatePollInterval{5};

// An open file. Every failure raises EHalvernFileHandleError with the system's
// error code and text.
class THalvernFileHandle {
 public:
  // Opens the file at once. A file that is created gets `create_mode` minus the umask.
  // The open waits at most `gate_time_out` for the gate (see kHalvernShareGateTimeOut).
  THalvernFileHandle(const std::string& file_name, THalvernFileOpenMode open_mode,
                     THalvernFileAccessMode access_mode, mode_t create_mode = 0666,
                     std::chrono::milliseconds gate_time_out = kHalvernShareGateTimeOut);
  THalvernFileHandle(const THalvernFileHandle&) = delete;
  THalvernFileHandle& operator=(const THalvernFileHandle&) = delete;
  // Closes the file and gives up its share locks.
  ~THalvernFileHandle();

  const std::string& FileName() const { return FFileName; }
  // The resolved mode: fomOpenReadWriteOrCreate reports fomCreate or fomOpenReadWrite.
  THalvernFileOpenMode OpenMode() const { return FOpenMode; }
  THalvernFileAccessMode AccessMode() const { return FAccessMode; }
  // The file descriptor.
  int Handle() const { return FHandle; }

  int64_t FileSize() const;
  // Moves the file position to `new_size` and ends the file there.
  void SetFileSize(int64_t new_size);

 private:
  void Open(mode_t create_mode);
  void OpenDescriptor(mode_t create_mode);
  void OpenLockDescriptor();
  void AcquireShareLocks();
  void WaitForGate(int fd, short type);
  void CloseDescriptors();

  std::string FFileName;
  THalvernFileOpenMode FOpenMode;
  THalvernFileAccessMode FAccessMode;
  std::chrono::milliseconds FGateTimeOut;
  int FHandle = -1;
  // A second descriptor of the same file, open for reading and writing, that holds
  // the share locks when FHandle cannot hold them; -1 when FHandle holds them.
  int FLockHandle = -1;
};

// Opens a file handle, retrying while the open fails with access denied (5):
// after each such failure it sleeps 100 ms, and it re-raises the failure once the
// waiting would pass `time_out`. Any other failure propagates at once. `open` and
// `sleep` are parameters so that the schedule can be followed without a real file.
using THalvernFileHandleOpener = std::function<std::unique_ptr<THalvernFileHandle>()>;
using THalvernSleeper = std::function<void(std::chrono::milliseconds)>;
inline constexpr std::chrono::milliseconds kHalvernFileOpenRetryInterval{100};

std::unique_ptr<THalvernFileHandle> OpenFileHandleWithRetry(const THalvernFileHandleOpener& open,
                                                            std::chrono::milliseconds time_out,
                                                            const THalvernSleeper& sleep);

class THalvernFileStream : public TStream {
 public:
  THalvernFileStream(const std::string& file_name, THalvernFileOpenMode open_mode,
                     THalvernFileAccessMode access_mode);
  // When opening with the first pair fails, opens with the fallback pair, whose
  // failure propagates.
  THalvernFileStream(const std::string& file_name, THalvernFileOpenMode open_mode,
                     THalvernFileAccessMode access_mode, THalvernFileOpenMode fallback_open_mode,
                     THalvernFileAccessMode fallback_access_mode);
  // Retries while the open fails with access denied; see OpenFileHandleWithRetry.
  THalvernFileStream(const std::string& file_name, THalvernFileOpenMode open_mode,
                     THalvernFileAccessMode access_mode, std::chrono::milliseconds time_out);
  // Takes over a handle that is already open.
  explicit THalvernFileStream(std::unique_ptr<THalvernFileHandle> handle);

  // One system call each; they return the number of bytes transferred.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t new_size) override;

  // Seeks to 0 and ends the file there.
  void Clear();
  // Ends the file at the current position.
  void SetEndOfFile();

  const std::string& Name() const { return FHandle->FileName(); }
  THalvernFileOpenMode OpenMode() const { return FHandle->OpenMode(); }
  THalvernFileAccessMode AccessMode() const { return FHandle->AccessMode(); }
  THalvernFileHandle& Handle() { return *FHandle; }

 private:
  std::unique_ptr<THalvernFileHandle> FHandle;
};
