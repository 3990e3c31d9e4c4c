// Memory streams over an owned, growable block and over a caller's fixed block.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"

namespace {

TEST(MemoryStream, CreateSetsCapacityThenSize) {
  // The first argument, 10, becomes Size and the second, 100, is only a floor for Capacity;
  // EXPECT_GE lets the stream reserve more than asked.
  THalvernMemoryStream stream(10, 100);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_GE(stream.Capacity(), 100);
  EXPECT_EQ(stream.Position(), 0);
  // The size comes second, so a smaller capacity simply grows.
  THalvernMemoryStream grown(10, 5);
  EXPECT_EQ(grown.Size(), 10);
  EXPECT_GE(grown.Capacity(), 10);
  EXPECT_THROW(grown.SetCapacity(5), EStreamError);  // below the size
}

TEST(MemoryStream, WritesGrowAndFillGapsWithZeros) {
  THalvernMemoryStream stream;
  // Position 3 on an empty stream lies past the end, so the write of 2 bytes there makes Size 3 +
  // 2 = 5, and the three skipped bytes are expected to read as zeros.
  stream.SetPosition(3);
  stream.WriteBuffer("ab", 2);
  ASSERT_EQ(stream.Size(), 5);
  EXPECT_EQ(std::memcmp(stream.Memory(), "\0\0\0ab", 5), 0);
  char read[8] = {};
  stream.SetPosition(4);
  // From position 4 of a 5-byte stream only 5 - 4 = 1 byte remains, so Read returns 1 rather than
  // the 8 asked for; at the end it then returns 0.
  EXPECT_EQ(stream.Read(read, 8), 1);  // only what is there
  EXPECT_EQ(read[0], 'b');
  EXPECT_EQ(stream.Read(read, 8), 0);
}

TEST(MemoryStream, ExtractHandsOverTheBlockAndEmptiesTheStream) {
  THalvernMemoryStream stream;
  stream.WriteBuffer("plan", 4);
  // Extract returns the written bytes as a vector and leaves Size, Capacity and Position all at 0.
  const std::vector<uint8_t> block = stream.Extract();
  EXPECT_EQ(std::string(block.begin(), block.end()), "plan");
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Capacity(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, ZeroClearsTheContentButKeepsTheSize) {
  THalvernMemoryStream stream;
  stream.WriteBuffer("xyz", 3);
  stream.Zero();
  EXPECT_EQ(stream.Size(), 3);
  EXPECT_EQ(std::memcmp(stream.Memory(), "\0\0\0", 3), 0);
}

TEST(MemoryStream, SettingTheSizeClampsThePosition) {
  THalvernMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  // Shrinking from 6 to 2 pulls the position down from 6 to 2; Seek(-1, soEnd) then lands at 2 - 1
  // = 1 and returns that position.
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Seek(-1, soEnd), 1);
}

TEST(BufferStream, StaysInsideTheCallersBlock) {
  char block[4] = {'1', '2', '3', '4'};
  // The stream works on the caller's 4 bytes in place: every check below reads block itself, not a
  // copy.
  THalvernBufferStream stream(block, sizeof block);
  EXPECT_EQ(stream.Size(), 4);
  stream.WriteBuffer("ab", 2);
  EXPECT_EQ(std::string(block, 4), "ab34");

  // A write that would end beyond the block writes nothing.
  try {
    stream.Write("xyz", 3);
    FAIL() << "no error";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Expandieren des Speicher-Stream nicht möglich");
  }
  EXPECT_EQ(std::string(block, 4), "ab34");
  EXPECT_EQ(stream.Position(), 2);

  // A negative count writes 0 bytes, and so does a write while the position is -1; neither call
  // raises an error.
  EXPECT_EQ(stream.Write("x", -1), 0);
  stream.SetPosition(-1);
  EXPECT_EQ(stream.Write("x", 1), 0);

  stream.SetPosition(1);
  char read[4] = {};
  // From position 1 of the 4-byte block, 4 - 1 = 3 bytes remain, so Read returns 3 although the
  // buffer holds 4.
  EXPECT_EQ(stream.Read(read, 4), 3);
  EXPECT_EQ(std::string(read, 3), "b34");

  // Zero clears the caller's block itself, all 4 bytes.
  stream.Zero();
  EXPECT_EQ(std::string(block, 4), std::string(4, '\0'));
}

}  // namespace
