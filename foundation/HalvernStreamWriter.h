// THalvernStreamWriter and THalvernStreamReader: the writer and reader of
// the binary encoding over an ordinary stream, each with an optional buffer
// so that the many small typed writes and reads of an object graph do not
// each reach the base stream.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/HalvernStreaming.h"

class TStream;

class THalvernStreamWriter : public THalvernWriter {
 public:
  // A buffer size below 1 means unbuffered.
  explicit THalvernStreamWriter(TStream& stream, int32_t buffer_size = 0);
  // Flushes what is buffered. Errors are lost here: call FlushBuffer first
  // when they matter.
  ~THalvernStreamWriter() override;

  TStream& BaseStream() { return FStream; }
  // The base stream's position plus the buffered bytes.
  int32_t Position();
  // Inside the buffered range only the buffer position moves; otherwise the
  // buffer is flushed and the base stream positioned.
  void SetPosition(int32_t position);

  // Writes the buffered bytes to the base stream; fails with
  // EHalvernStreamWriterError when it takes fewer.
  void FlushBuffer() override;
  int32_t Write(const void* buffer, int32_t count) override;

 private:
  TStream& FStream;
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FBufSize;
  int32_t FBufPos = 0;
  // Bytes buffered; above FBufPos after the position moved back inside the buffer.
  int32_t FBufEnd = 0;
};

class THalvernStreamReader : public THalvernReader {
 public:
  // A buffer size below 1 means unbuffered.
  explicit THalvernStreamReader(TStream& stream, int32_t buffer_size = 0);
  // Moves the base stream back by what was read ahead but not consumed, so
  // that it stands right after the last value read.
  ~THalvernStreamReader() override;

  TStream& BaseStream() { return FStream; }
  // The base stream's position minus the read-ahead not yet consumed.
  int32_t Position();
  // Positions the base stream and drops the read-ahead.
  void SetPosition(int32_t position);
  // Whether at least `count` bytes remain from the reader's position.
  bool Available(int32_t count);

  bool CanRead() override { return Available(1); }
  // Positions the base stream at the reader's position and drops the read-ahead.
  void FlushBuffer() override;
  int32_t Read(void* buffer, int32_t count) override;

 private:
  int32_t Refill();

  TStream& FStream;
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FBufSize;
  int32_t FBufPos = 0;
  int32_t FBufEnd = 0;
};
