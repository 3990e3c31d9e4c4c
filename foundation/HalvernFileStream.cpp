#include "foundation/HalvernFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "foundation/HalvernExceptions.h"
#include "platform/SystemError.h"

namespace {

[[noreturn]] void RaiseFileHandleError(int errno_value) {
  const TSystemError error = SystemErrorFromErrno(errno_value);
  throw EHalvernFileHandleError(error.Code, error.Text);
}

[[noreturn]] void RaiseSharingViolation() {
  const TSystemError error = SystemErrorFromCode(kErrorSharingViolation);
  throw EHalvernFileHandleError(error.Code, error.Text);
}

// Read and write on a descriptor that lacks that direction fail with EBADF; the
// system reports this as access denied, like any other missing right.
[[noreturn]] void RaiseTransferError(int errno_value) {
  RaiseFileHandleError(errno_value == EBADF ? EACCES : errno_value);
}

constexpr int kCommonOpenFlags = O_CLOEXEC | O_NOCTTY;

int AccessFlags(THalvernFileOpenMode open_mode) {
  switch (open_mode) {
    case fomOpenRead:
      return O_RDONLY;
    case fomOpenWrite:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

bool WantsRead(THalvernFileOpenMode open_mode) {
  return open_mode != fomOpenWrite;
}
bool WantsWrite(THalvernFileOpenMode open_mode) {
  return open_mode != fomOpenRead;
}
bool DeniesRead(THalvernFileAccessMode access_mode) {
  return access_mode == famShareExclusive || access_mode == famShareDenyRead;
}
bool DeniesWrite(THalvernFileAccessMode access_mode) {
  return access_mode == famShareExclusive || access_mode == famShareDenyWrite;
}

// --- share locks ----------------------------------------------------------------
//
// Every open handle holds a shared lock on the one-byte ranges that describe it
// ("opened for read", "opened for write", "denies read", "denies write"). A new
// open looks for locks of other handles on the ranges it conflicts with. The
// check and the taking of its own locks happen under an exclusive lock on the
// gate range, so that two opens cannot both pass the check before either has
// taken its locks. The ranges lie at the far end of the offset range, where no
// file has data.

struct flock RangeLock(short type, THalvernShareLockRange range) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kHalvernShareLockBase + range);
  lock.l_len = 1;
  return lock;
}

void SetRangeLock(int fd, short type, THalvernShareLockRange range, int command) {
  struct flock lock = RangeLock(type, range);
  while (fcntl(fd, command, &lock) != 0) {
    if (errno == EINTR) continue;
    // Another description holds a conflicting lock on the range: the file is in use.
    if (errno == EAGAIN || errno == EACCES) RaiseSharingViolation();
    RaiseFileHandleError(errno);
  }
}

// True when another open file description holds a lock on the range.
bool RangeIsHeld(int fd, THalvernShareLockRange range) {
  struct flock lock = RangeLock(F_WRLCK, range);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) RaiseFileHandleError(errno);
  return lock.l_type != F_UNLCK;
}

bool ShareConflict(int fd, THalvernFileOpenMode open_mode, THalvernFileAccessMode access_mode) {
  return (WantsRead(open_mode) && RangeIsHeld(fd, slrDeniesRead)) ||
         (WantsWrite(open_mode) && RangeIsHeld(fd, slrDeniesWrite)) ||
         (DeniesRead(access_mode) && RangeIsHeld(fd, slrOpenedForRead)) ||
         (DeniesWrite(access_mode) && RangeIsHeld(fd, slrOpenedForWrite));
}

void TakeOwnLocks(int fd, THalvernFileOpenMode open_mode, THalvernFileAccessMode access_mode) {
  if (WantsRead(open_mode)) SetRangeLock(fd, F_RDLCK, slrOpenedForRead, F_OFD_SETLK);
  if (WantsWrite(open_mode)) SetRangeLock(fd, F_RDLCK, slrOpenedForWrite, F_OFD_SETLK);
  if (DeniesRead(access_mode)) SetRangeLock(fd, F_RDLCK, slrDeniesRead, F_OFD_SETLK);
  if (DeniesWrite(access_mode)) SetRangeLock(fd, F_RDLCK, slrDeniesWrite, F_OFD_SETLK);
}

bool SameFile(int fd_a, int fd_b) {
  struct stat a {};
  struct stat b {};
  return fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

// --- THalvernFileHandle -------------------------------------------------------

THalvernFileHandle::THalvernFileHandle(const std::string& file_name, THalvernFileOpenMode open_mode,
                                       THalvernFileAccessMode access_mode, mode_t create_mode,
                                       std::chrono::milliseconds gate_time_out)
    : FFileName(file_name),
      FOpenMode(open_mode),
      FAccessMode(access_mode),
      FGateTimeOut(gate_time_out) {
  try {
    Open(create_mode);
  } catch (...) {
    // Closing the descriptors also gives up every share lock taken so far.
    CloseDescriptors();
    throw;
  }
}

THalvernFileHandle::~THalvernFileHandle() {
  CloseDescriptors();
}

void THalvernFileHandle::Open(mode_t create_mode) {
  OpenDescriptor(create_mode);
  struct stat status {};
  if (fstat(FHandle, &status) != 0) RaiseFileHandleError(errno);
  if (S_ISDIR(status.st_mode)) RaiseFileHandleError(EISDIR);
  OpenLockDescriptor();
  AcquireShareLocks();
  // Truncated only now, so that a refused open leaves the content of a file in use alone.
  if (FOpenMode == fomCreate && ftruncate(FHandle, 0) != 0) RaiseFileHandleError(errno);
}

void THalvernFileHandle::OpenDescriptor(mode_t create_mode) {
  const char* name = FFileName.c_str();
  if (FOpenMode != fomOpenReadWriteOrCreate) {
    const int create_flag = FOpenMode == fomCreate ? O_CREAT : 0;
    FHandle = open(name, AccessFlags(FOpenMode) | create_flag | kCommonOpenFlags, create_mode);
    if (FHandle < 0) RaiseFileHandleError(errno);
    return;
  }
  // The file system itself tells whether the file exists: open it, else create it
  // exclusively; if another process created it in between, open that one.
  FHandle = open(name, O_RDWR | kCommonOpenFlags);
  if (FHandle < 0 && errno == ENOENT) {
    FHandle = open(name, O_RDWR | O_CREAT | O_EXCL | kCommonOpenFlags, create_mode);
    if (FHandle >= 0) {
      FOpenMode = fomCreate;
      return;
    }
    if (errno == EEXIST) FHandle = open(name, O_RDWR | kCommonOpenFlags);
  }
  if (FHandle < 0) RaiseFileHandleError(errno);
  FOpenMode = fomOpenReadWrite;
}

// The share locks need a descriptor open for reading (shared locks) and for
// writing (the exclusive gate lock). A handle opened for only one direction opens
// the file a second time for both, when the caller may; a handle that cannot do
// so holds the locks on its own descriptor.
void THalvernFileHandle::OpenLockDescriptor() {
  if (AccessFlags(FOpenMode) == O_RDWR) return;
  const int fd = open(FFileName.c_str(), O_RDWR | kCommonOpenFlags);
  if (fd < 0) return;
  if (SameFile(fd, FHandle)) {
    FLockHandle = fd;
  } else {
    close(fd);  // the name was given to another file in between
  }
}

void THalvernFileHandle::AcquireShareLocks() {
  const int fd = FLockHandle >= 0 ? FLockHandle : FHandle;
  const int access = FLockHandle >= 0 ? O_RDWR : AccessFlags(FOpenMode);
  if (access == O_RDWR) {
    // On a conflict the gate is released when the constructor closes the descriptors.
    WaitForGate(fd, F_WRLCK);
    if (ShareConflict(fd, FOpenMode, FAccessMode)) RaiseSharingViolation();
    TakeOwnLocks(fd, FOpenMode, FAccessMode);
    SetRangeLock(fd, F_UNLCK, slrGate, F_OFD_SETLK);
  } else if (access == O_RDONLY) {
    // Without write access the gate cannot be taken exclusively. The handle takes
    // its locks first, then waits for a shared hold on the gate, so that an open in
    // progress behind the gate has finished and every later one sees these locks,
    // and checks last. Of two such opens racing each other, both may be refused,
    // but never both admitted.
    TakeOwnLocks(fd, FOpenMode, FAccessMode);
    WaitForGate(fd, F_RDLCK);
    if (ShareConflict(fd, FOpenMode, FAccessMode)) RaiseSharingViolation();
    SetRangeLock(fd, F_UNLCK, slrGate, F_OFD_SETLK);
  } else {
    // A file that may be written but not read cannot carry shared locks; such a
    // handle still honours the handles that are open, but cannot announce itself.
    if (ShareConflict(fd, FOpenMode, FAccessMode)) RaiseSharingViolation();
  }
}

// Takes the gate with a lock of `type`, looking again every poll interval
// instead of blocking, so that a holder that never lets go costs this open at
// most the gate time-out; then it fails as a sharing violation.
void THalvernFileHandle::WaitForGate(int fd, short type) {
  const auto deadline = std::chrono::steady_clock::now() + FGateTimeOut;
  for (;;) {
    try {
      SetRangeLock(fd, type, slrGate, F_OFD_SETLK);
      return;
    } catch (const EHalvernFileHandleError& error) {
      if (error.ErrorCode() != kErrorSharingViolation) throw;
      if (std::chrono::steady_clock::now() + kHalvernShareGatePollInterval > deadline) throw;
    }
    std::this_thread::sleep_for(kHalvernShareGatePollInterval);
  }
}

void THalvernFileHandle::CloseDescriptors() {
  // A failing close cannot be reported from a destructor; the descriptor is gone either way.
  if (FHandle >= 0) close(FHandle);
  if (FLockHandle >= 0) close(FLockHandle);
  FHandle = -1;
  FLockHandle = -1;
}

int64_t THalvernFileHandle::FileSize() const {
  struct stat status {};
  if (fstat(FHandle, &status) != 0) RaiseFileHandleError(errno);
  return status.st_size;
}

void THalvernFileHandle::SetFileSize(int64_t new_size) {
  if (ftruncate(FHandle, new_size) != 0) {
    // A descriptor that is not open for writing fails with EINVAL, as a negative size does.
    RaiseFileHandleError(errno == EINVAL && !WantsWrite(FOpenMode) ? EACCES : errno);
  }
  if (lseek(FHandle, new_size, SEEK_SET) < 0) RaiseFileHandleError(errno);
}

// --- opening with retries -------------------------------------------------------

std::unique_ptr<THalvernFileHandle> OpenFileHandleWithRetry(const THalvernFileHandleOpener& open,
                                                            std::chrono::milliseconds time_out,
                                                            const THalvernSleeper& sleep) {
  std::chrono::milliseconds waited{0};
  for (;;) {
    try {
      return open();
    } catch (const EHalvernFileHandleError& error) {
      if (error.ErrorCode() != kErrorAccessDenied) throw;
      if (waited + kHalvernFileOpenRetryInterval > time_out) throw;
    }
    sleep(kHalvernFileOpenRetryInterval);
    waited += kHalvernFileOpenRetryInterval;
  }
}

namespace {

std::unique_ptr<THalvernFileHandle> OpenWithFallback(const std::string& file_name,
                                                     THalvernFileOpenMode open_mode,
                                                     THalvernFileAccessMode access_mode,
                                                     THalvernFileOpenMode fallback_open_mode,
                                                     THalvernFileAccessMode fallback_access_mode) {
  try {
    return std::make_unique<THalvernFileHandle>(file_name, open_mode, access_mode);
  } catch (const EHalvernFileHandleError&) {
    return std::make_unique<THalvernFileHandle>(file_name, fallback_open_mode,
                                                fallback_access_mode);
  }
}

}  // namespace

// --- THalvernFileStream -------------------------------------------------------

THalvernFileStream::THalvernFileStream(const std::string& file_name, THalvernFileOpenMode open_mode,
                                       THalvernFileAccessMode access_mode)
    : FHandle(std::make_unique<THalvernFileHandle>(file_name, open_mode, access_mode)) {}

THalvernFileStream::THalvernFileStream(const std::string& file_name, THalvernFileOpenMode open_mode,
                                       THalvernFileAccessMode access_mode,
                                       THalvernFileOpenMode fallback_open_mode,
                                       THalvernFileAccessMode fallback_access_mode)
    : FHandle(OpenWithFallback(file_name, open_mode, access_mode, fallback_open_mode,
                               fallback_access_mode)) {}

THalvernFileStream::THalvernFileStream(const std::string& file_name, THalvernFileOpenMode open_mode,
                                       THalvernFileAccessMode access_mode,
                                       std::chrono::milliseconds time_out)
    : FHandle(OpenFileHandleWithRetry(
          [&] { return std::make_unique<THalvernFileHandle>(file_name, open_mode, access_mode); },
          time_out, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })) {}

THalvernFileStream::THalvernFileStream(std::unique_ptr<THalvernFileHandle> handle)
    : FHandle(std::move(handle)) {}

int32_t THalvernFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  ssize_t read_count;
  do {
    read_count = ::read(FHandle->Handle(), buffer, static_cast<size_t>(count));
  } while (read_count < 0 && errno == EINTR);
  if (read_count < 0) RaiseTransferError(errno);
  return static_cast<int32_t>(read_count);
}

int32_t THalvernFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  ssize_t written;
  do {
    written = ::write(FHandle->Handle(), buffer, static_cast<size_t>(count));
  } while (written < 0 && errno == EINTR);
  if (written < 0) RaiseTransferError(errno);
  return static_cast<int32_t>(written);
}

int64_t THalvernFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == soCurrent) whence = SEEK_CUR;
  if (origin == soEnd) whence = SEEK_END;
  const off_t position = lseek(FHandle->Handle(), offset, whence);
  if (position < 0) RaiseFileHandleError(errno);
  return position;
}

int64_t THalvernFileStream::Size() {
  return FHandle->FileSize();
}

void THalvernFileStream::SetSize(int64_t new_size) {
  FHandle->SetFileSize(new_size);
}

void THalvernFileStream::Clear() {
  Seek(0, soBeginning);
  SetEndOfFile();
}

void THalvernFileStream::SetEndOfFile() {
  FHandle->SetFileSize(Seek(0, soCurrent));
}
