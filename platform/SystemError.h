// System error codes as the rest of the system reports them: the Windows
// numbering (2 = file not found, 5 = access denied, 32 = sharing violation,
// ...) together with the system's text for the code. POSIX calls fail with an
// errno value; SystemErrorFromErrno turns it into that code and text.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorLockViolation = 33;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorTooManyPosts = 298;

struct TSystemError {
  uint32_t Code;
  std::string Text;
};

// The code for `errno_value` and the system's text for that errno value.
TSystemError SystemErrorFromErrno(int errno_value);

// The code with its own text; for conditions that no errno value describes
// (a sharing or lock violation found by the library itself).
TSystemError SystemErrorFromCode(uint32_t code);
