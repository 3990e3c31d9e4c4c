// The system error codes and texts that failures of the operating system report.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace {

// Each errno maps to one fixed code; EACCES and EPERM both give 5, so different errnos can share a
// code, and every mapped code has a non-empty text.
TEST(SystemErrorCodes, ErrnoValuesMapToTheCodesUsersKnow) {
  const struct {
    int errno_value;
    uint32_t code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},  {EACCES, 5},   {EPERM, 5},          {EBADF, 6},
      {ENOMEM, 8}, {EEXIST, 80}, {EINVAL, 87}, {ENOSPC, 112}, {ENAMETOOLONG, 206}, {EIO, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errno_value);
    const TSystemError error = SystemErrorFromErrno(c.errno_value);
    EXPECT_EQ(error.Code, c.code);
    EXPECT_FALSE(error.Text.empty());
  }
}

// Codes are looked up directly, without an errno; a code with no text of its own, such as 1234,
// gets the generic "System error N." with its number.
TEST(SystemErrorCodes, CodesWithoutAnErrnoHaveTheirOwnTexts) {
  EXPECT_EQ(SystemErrorFromCode(32).Text,
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SystemErrorFromCode(6).Text, "The handle is invalid.");
  EXPECT_EQ(SystemErrorFromCode(87).Text, "The parameter is incorrect.");
  EXPECT_EQ(SystemErrorFromCode(288).Text, "Attempt to release mutex not owned by caller.");
  EXPECT_EQ(SystemErrorFromCode(298).Text, "Too many posts were made to a semaphore.");
  EXPECT_EQ(SystemErrorFromCode(1234).Text, "System error 1234.");
}

}  // namespace
