// The process's resident memory and open descriptors, read from /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "foundation/HalvernProcessFacts.h"
#include "support/TempFolder.h"

namespace {

// The descriptors open now, found by asking for each number's flags.
uint64_t DescriptorsFoundOneByOne() {
  // The loop covers every descriptor number below the soft limit.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  uint64_t open = 0;
  for (rlim_t fd = 0; fd < limit.rlim_cur; ++fd) {
    // F_GETFD fails with -1 for a number that is not open, so each success counts one open
    // descriptor.
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open;
}

TEST(ProcessFactsTest, CountsTheDescriptorsThatAreOpen) {
  const THalvernProcessFacts facts;
  // A default THalvernProcessFacts reads this process's own entries, so its count must match the
  // direct scan.
  EXPECT_EQ(facts.OpenDescriptors(), DescriptorsFoundOneByOne());
}

TEST(ProcessFactsTest, AnOpenedFileRaisesTheCountByOne) {
  TTempFolder folder;
  WriteFileText(folder.File("a"), "a");
  const THalvernProcessFacts facts;
  const std::optional<uint64_t> before = facts.OpenDescriptors();
  ASSERT_TRUE(before.has_value());
  // O_CLOEXEC opens exactly one more descriptor.
  const int fd = open(folder.File("a").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(facts.OpenDescriptors(), *before + 1);
  close(fd);
  // Closing it brings the count back to where it was.
  EXPECT_EQ(facts.OpenDescriptors(), before);
}

TEST(ProcessFactsTest, ResidentMemoryGrowsWithTouchedPages) {
  const THalvernProcessFacts facts;
  const std::optional<uint64_t> before = facts.ResidentMemoryBytes();
  ASSERT_TRUE(before.has_value());
  EXPECT_GT(*before, 0u);
  // 64 MiB; the check below demands that at least half of it, 32 MiB, shows up as resident.
  constexpr size_t kBlock = 64 << 20;
  std::vector<char> block(kBlock, 1);  // every page written, so every page resident
  const std::optional<uint64_t> after = facts.ResidentMemoryBytes();
  ASSERT_TRUE(after.has_value());
  // Other memory may come and go meanwhile, but not most of the block.
  EXPECT_GE(*after, *before + kBlock / 2) << "block at " << static_cast<void*>(block.data());
}

struct TStatmCase {
  const char* Statm;
  std::optional<uint64_t> ResidentPages;
};

void PrintTo(const TStatmCase& statm_case, std::ostream* out) {
  *out << '"' << statm_case.Statm << '"';
}

// The second field is the resident page count and ResidentMemoryBytes multiplies it by the page
// size; with 4096-byte pages, 803 pages give 3289088 bytes. A missing second field, a trailing
// space, a sign, a non-digit or a value past 64 bits gives nothing.
const TStatmCase kStatmCases[] = {
    {"2458 803 624 6 0 310 0\n", 803},
    {"2458 803", 803},
    {"1 0 0 0 0 0 0\n", 0},
    {"", std::nullopt},
    {"2458", std::nullopt},
    {"2458 \n", std::nullopt},
    {"2458 -803 624\n", std::nullopt},
    {"2458 80x3 624\n", std::nullopt},
    {"2458 99999999999999999999999 0\n", std::nullopt},
    {"not statm at all\n", std::nullopt},
};

class ProcessFactsStatmTest : public ::testing::TestWithParam<TStatmCase> {};

TEST_P(ProcessFactsStatmTest, ReadsTheResidentPagesOrNothing) {
  TTempFolder proc;
  WriteFileText(proc.File("statm"), GetParam().Statm);
  // Pointing the facts at a folder makes them read statm from that folder instead of the live
  // process.
  const std::optional<uint64_t> bytes = THalvernProcessFacts(proc.Path()).ResidentMemoryBytes();
  if (GetParam().ResidentPages) {
    EXPECT_EQ(bytes, *GetParam().ResidentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  } else {
    EXPECT_EQ(bytes, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ProcessFactsStatmTest, ::testing::ValuesIn(kStatmCases));

// With neither statm nor fd in the folder, both facts are empty rather than zero.
TEST(ProcessFactsTest, AFolderWithoutTheFilesGivesNothing) {
  TTempFolder proc;
  const THalvernProcessFacts facts(proc.Path());
  EXPECT_EQ(facts.ResidentMemoryBytes(), std::nullopt);
  EXPECT_EQ(facts.OpenDescriptors(), std::nullopt);
}

TEST(ProcessFactsTest, AFolderOfDescriptorsIsCountedByItsEntries) {
  TTempFolder proc;
  std::filesystem::create_directory(proc.Path() / "fd");
  // Numbers no descriptor of this test has, so none is taken for the count's own.
  for (const char* name : {"100000", "100001", "100002"})
    WriteFileText((proc.Path() / "fd" / name).string(), "");
  // Each entry of fd counts as one descriptor, whatever the file holds.
  EXPECT_EQ(THalvernProcessFacts(proc.Path()).OpenDescriptors(), 3u);
}

}  // namespace
