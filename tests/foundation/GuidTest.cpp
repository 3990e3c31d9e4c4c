// Random GUIDs: version 4 form, and bits that come from the system's random
// source rather than from state kept in the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "foundation/HalvernGuid.h"

namespace {

bool IsVersion4(const TGUID& guid) {
  return (guid.D3 & 0xF000) == 0x4000 && (guid.D4[0] & 0xC0) == 0x80;
}

// The 16 bytes with the version and variant bits cleared: what is left is random.
std::array<uint8_t, 16> RandomBits(const TGUID& guid) {
  std::array<uint8_t, 16> bytes = guid.ToBytes();
  bytes[7] &= 0x0F;
  bytes[8] &= 0x3F;
  return bytes;
}

}  // namespace

TEST(GuidCreate, TwoGuidsDifferInTheirRandomBitsAndCarryVersion4) {
  const TGUID first = TGUID::Create();
  const TGUID second = TGUID::Create();
  EXPECT_TRUE(IsVersion4(first)) << first.ToString();
  EXPECT_TRUE(IsVersion4(second)) << second.ToString();
  EXPECT_NE(RandomBits(first), RandomBits(second));
  EXPECT_EQ(first.ToString()[15], '4');
}

TEST(GuidCreate, ManyGuidsAreAllDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(TGUID::Create().ToString());
  EXPECT_EQ(seen.size(), 10000u);
}

// A generator kept in process memory hands a forked child the same next value
// as its parent; the system's random source does not.
TEST(GuidCreate, AForkedChildDoesNotRepeatItsParentsNextGuid) {
  (void)TGUID::Create();  // any per-process state is set up before the fork
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto bytes = TGUID::Create().ToBytes();
    const bool written = write(pipe_ends[1], bytes.data(), bytes.size()) == 16;
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::array<uint8_t, 16> child_bytes{};
  const ssize_t got = read(pipe_ends[0], child_bytes.data(), child_bytes.size());
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 16);
  EXPECT_NE(TGUID::Create().ToBytes(), child_bytes);
}
