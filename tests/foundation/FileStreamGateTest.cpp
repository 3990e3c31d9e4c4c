// The gate of the share-mode emulation held by someone who never lets go: an
// open that needs it must give up as "file in use" instead of waiting for ever.
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernFileStream.h"
#include "support/ShareGateHolder.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

struct TGateCase {
  const char* Name;
  THalvernFileOpenMode OpenMode;
  THalvernFileAccessMode AccessMode;
};

class FileStreamGateTest : public ::testing::TestWithParam<TGateCase> {};

TEST_P(FileStreamGateTest, AnOpenGivesUpWithSharingViolationWhileTheGateIsHeld) {
  TTempFolder folder;
  const std::string path = folder.File("request.log");
  WriteFileText(path, "line\r\n");
  TShareGateHolder holder(path);
  ASSERT_TRUE(holder.Held());

  auto open_result = std::async(std::launch::async, [&]() -> uint32_t {
    try {
      THalvernFileHandle handle(path, GetParam().OpenMode, GetParam().AccessMode, 0666, 200ms);
      return 0;
    } catch (const EHalvernFileHandleError& error) {
      return error.ErrorCode();
    }
  });
  // Generous: the open gives up on its own long before; without a bound it never does.
  const bool returned = open_result.wait_for(30s) == std::future_status::ready;
  holder.Release();  // lets a blocked open finish, so the test can end either way
  ASSERT_TRUE(returned) << "the open still waits for the gate";
  EXPECT_EQ(open_result.get(), 32u);
  EXPECT_EQ(ReadFileText(path), "line\r\n") << "a refused open left the content alone";
}

INSTANTIATE_TEST_SUITE_P(
    OpensThatTakeTheGateExclusively, FileStreamGateTest,
    ::testing::Values(TGateCase{"ReadWriteExclusive", fomOpenReadWrite, famShareExclusive},
                      TGateCase{"ReadWriteOrCreateShared", fomOpenReadWriteOrCreate,
                                famShareDenyNone},
                      TGateCase{"CreateDenyWrite", fomCreate, famShareDenyWrite}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FileStreamGate, AnOpenIsAdmittedOnceTheGateIsFreeAgain) {
  TTempFolder folder;
  const std::string path = folder.File("request.log");
  WriteFileText(path, "line\r\n");
  {
    TShareGateHolder holder(path);
    ASSERT_TRUE(holder.Held());
    EXPECT_THROW(THalvernFileHandle(path, fomOpenReadWrite, famShareExclusive, 0666, 0ms),
                 EHalvernFileHandleError);
  }
  EXPECT_NO_THROW(THalvernFileHandle(path, fomOpenReadWrite, famShareExclusive, 0666, 0ms));
}

}  // namespace
