/*
 * Turns POSIX errno values, and conditions that the library detects itself, into Windows-numbered
 * codes with a message. CodeFromErrno picks the code. SystemErrorFromErrno takes the text from
 * std::generic_category, except for a sharing violation, whose fixed text comes from
 * SystemErrorFromCode.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <system_error>

namespace {

// Several errno values fold into one code: EACCES, EPERM, EROFS and EISDIR all give 5. Any value
// not listed, zero included, gives kErrorGenFailure.
uint32_t CodeFromErrno(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ETXTBSY:
      return kErrorSharingViolation;
    case EDEADLK:
      return kErrorLockViolation;
    case EEXIST:
      return kErrorFileExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    default:
      return kErrorGenFailure;
  }
}

}  // namespace

// ENOENT gives code 2 with the generic text for ENOENT, while ETXTBSY gives code 32 with the fixed
// sharing-violation text.
TSystemError SystemErrorFromErrno(int errno_value) {
  // A sharing violation keeps the text that users of the system know for it.
  if (CodeFromErrno(errno_value) == kErrorSharingViolation) {
    return SystemErrorFromCode(kErrorSharingViolation);
  }
  // The standard library's message is the thread-safe form of strerror.
  return {CodeFromErrno(errno_value), std::generic_category().message(errno_value)};
}

TSystemError SystemErrorFromCode(uint32_t code) {
  switch (code) {
    case kErrorSharingViolation:
      return {code,
              "The process cannot access the file because it is being used by another process."};
    case kErrorLockViolation:
      return {code,
              "The process cannot access the file because another process has locked a portion "
              "of the file."};
    case kErrorInvalidHandle:
      return {code, "The handle is invalid."};
    case kErrorInvalidParameter:
      return {code, "The parameter is incorrect."};
    case kErrorNotOwner:
      return {code, "Attempt to release mutex not owned by caller."};
    case kErrorTooManyPosts:
      return {code, "Too many posts were made to a semaphore."};
    default:
      // Other codes get a text built from the number, so code 2 becomes "System error 2."
      return {code, "System error " + std::to_string(code) + "."};
  }
}
