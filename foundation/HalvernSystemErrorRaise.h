// Raising an operating-system failure (an errno value) as this system's
// exception: EHalvernWin32Error, or a class derived from it, with the
// Windows-numbered code and the system's text of SystemErrorFromErrno.
#pragma once

#include "foundation/HalvernExceptions.h"
#include "platform/SystemError.h"

template <class TError = EHalvernWin32Error>
[[noreturn]] void RaiseSystemError(int errno_value) {
  const TSystemError error = SystemErrorFromErrno(errno_value);
  throw TError(error.Code, error.Text);
}
