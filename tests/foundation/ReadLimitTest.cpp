// The reader's read limit: a peer that announces a huge text, block or queue
// is refused before the reader waits for or makes room for it, and what is
// read in small pieces counts towards the same bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernStreamWriter.h"
#include "support/ByteHelpers.h"

namespace {

struct TLimitCase {
  const char* Name;
  TBytes Wire;  // far shorter than what it announces
  std::function<void(THalvernReader&)> Read;
};

class ReadLimitTest : public ::testing::TestWithParam<TLimitCase> {};

// With a limit the announced size is refused as too large; without one the
// same bytes only run short. Telling the two apart shows that the refusal came
// before the reader tried to read (and hold) what was announced.
TEST_P(ReadLimitTest, AnAnnouncedSizeBeyondTheLimitIsRefusedBeforeItIsRead) {
  auto stream = StreamOf(GetParam().Wire);
  THalvernStreamReader limited(*stream);
  limited.SetReadLimit(64 * 1024 * 1024);
  EXPECT_THROW(GetParam().Read(limited), EHalvernReadLimitError);

  auto again = StreamOf(GetParam().Wire);
  THalvernStreamReader unlimited(*again);
  EXPECT_THROW(GetParam().Read(unlimited), EHalvernReaderError);
}

const TBytes kHugeCount = Hex("FF FF FF 7F 41 00");  // 2^31 - 1, then a little

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadLimitTest,
    ::testing::Values(TLimitCase{"String", kHugeCount, [](THalvernReader& r) { r.ReadString(); }},
                      TLimitCase{"Utf8String", kHugeCount,
                                 [](THalvernReader& r) { r.ReadUtf8String(); }},
                      TLimitCase{"Binary", kHugeCount, [](THalvernReader& r) { r.ReadBinary(); }},
                      TLimitCase{"Strings", kHugeCount,
                                 [](THalvernReader& r) {
                                   TStringList lines;
                                   r.ReadStrings(lines);
                                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReadLimit, SmallReadsCountTowardsTheLimitUntilItIsSetAgain) {
  const TBytes wire = WrittenBytes([](THalvernWriter& w) {
    for (int32_t i = 0; i < 4; ++i) w.WriteLongInt(i);
  });
  auto stream = StreamOf(wire);
  THalvernStreamReader reader(*stream);
  reader.SetReadLimit(10);
  EXPECT_EQ(reader.ReadLongInt(), 0);
  EXPECT_EQ(reader.ReadLongInt(), 1);
  EXPECT_THROW(reader.ReadLongInt(), EHalvernReadLimitError);
  reader.SetReadLimit(4);  // a new bound, counted from here
  EXPECT_EQ(reader.ReadLongInt(), 2);
  reader.SetReadLimit(-1);
  EXPECT_EQ(reader.ReadLongInt(), 3);
}

TEST(ReadLimit, TheMessageNamesTheLimit) {
  auto stream = StreamOf(kHugeCount);
  THalvernStreamReader reader(*stream);
  reader.SetReadLimit(1000);
  try {
    reader.ReadString();
    FAIL() << "no error";
  } catch (const EHalvernReadLimitError& error) {
    EXPECT_STREQ(error.what(),
                 "Die empfangenen Daten überschreiten die erlaubte Größe von 1000 Bytes.");
  }
}

TEST(ReadLimit, AStringWithAtMostTheGivenUnitsIsReadAndALongerOneRefused) {
  const TBytes wire = WrittenBytes([](THalvernWriter& w) {
    w.WriteString("abcd");
    w.WriteString("abcde");
  });
  auto stream = StreamOf(wire);
  THalvernStreamReader reader(*stream);
  EXPECT_EQ(reader.ReadString(4), "abcd");
  EXPECT_THROW(reader.ReadString(4), EHalvernReadLimitError);
}

}  // namespace
