/*
 * Buffers the writes and reads of the binary encoding over a TStream. The writer collects bytes in
 * FBuffer, with FBufPos as its position and FBufEnd as the bytes buffered; FlushBuffer hands them
 * to the base stream and seeks back when the position had moved back inside the buffer. The reader
 * fills FBuffer ahead of its position; Position subtracts the unconsumed read-ahead, and
 * FlushBuffer seeks the base stream back by it. Without a buffer both pass calls straight to the
 * base stream.
 */
#include "foundation/HalvernStreamWriter.h"

#include <algorithm>
#include <cstring>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernStream.h"

// --- THalvernStreamWriter -------------------------------------------------------

THalvernStreamWriter::THalvernStreamWriter(TStream& stream, int32_t buffer_size)
    : FStream(stream), FBufSize(buffer_size > 0 ? buffer_size : 0) {
  // With a size of 0 FBuffer stays null, which Write and SetPosition test to mean unbuffered.
  if (FBufSize > 0)
    FBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FBufSize));
}

THalvernStreamWriter::~THalvernStreamWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // Only reached while another error unwinds; that error is the one to report.
  }
}

int32_t THalvernStreamWriter::Position() {
  // The base stream has not yet seen the buffer, so its position marks the buffer's start.
  return static_cast<int32_t>(FStream.Position()) + FBufPos;
}

void THalvernStreamWriter::SetPosition(int32_t position) {
  const auto base = static_cast<int32_t>(FStream.Position());
  // With the base stream at 100 and FBufEnd 20, a target of 110 only sets FBufPos to 10, keeping
  // all 20 bytes; a target of 130 flushes first.
  if (FBuffer && position >= base && position <= base + FBufEnd) {
    FBufPos = position - base;
    return;
  }
  FlushBuffer();
  FStream.SetPosition(position);
}

void THalvernStreamWriter::FlushBuffer() {
  if (FBufEnd == 0) return;
  const int32_t pending = FBufEnd;
  const int32_t behind_end = FBufEnd - FBufPos;  // after a move back inside the buffer
  // The counters are reset before the write, so after a throw the buffer counts as empty.
  FBufPos = FBufEnd = 0;
  if (FStream.Write(FBuffer.get(), pending) != pending) throw EHalvernStreamWriterError();
  // Writing all FBufEnd bytes leaves the base stream past them; seeking back by behind_end lands
  // it at the logical position, 10 bytes back for FBufEnd 20 and FBufPos 10.
  if (behind_end > 0) FStream.Seek(-behind_end, soCurrent);
}

int32_t THalvernStreamWriter::Write(const void* buffer, int32_t count) {
  if (!FBuffer) return FStream.Write(buffer, count);
  if (count <= 0) return 0;
  // A write that would exactly fill the buffer takes the loop below, which flushes as soon as the
  // buffer is full.
  if (FBufPos + count < FBufSize) {
    std::memcpy(FBuffer.get() + FBufPos, buffer, static_cast<size_t>(count));
    FBufPos += count;
    FBufEnd = std::max(FBufEnd, FBufPos);
    return count;
  }
  const auto* source = static_cast<const uint8_t*>(buffer);
  int32_t copied = 0;
  while (copied < count) {
    const int32_t piece = std::min(count - copied, FBufSize - FBufPos);
    std::memcpy(FBuffer.get() + FBufPos, source + copied, static_cast<size_t>(piece));
    FBufPos += piece;
    FBufEnd = std::max(FBufEnd, FBufPos);
    copied += piece;
    // Flushing resets FBufPos to 0, so the next piece starts at the buffer's beginning.
    if (FBufPos == FBufSize) FlushBuffer();
  }
  return copied;
}

// --- THalvernStreamReader -------------------------------------------------------

THalvernStreamReader::THalvernStreamReader(TStream& stream, int32_t buffer_size)
    : FStream(stream), FBufSize(buffer_size > 0 ? buffer_size : 0) {
  if (FBufSize > 0)
    FBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FBufSize));
}

THalvernStreamReader::~THalvernStreamReader() {
  try {
    FlushBuffer();
  } catch (...) {
    // A stream that cannot seek back stays where the read-ahead left it.
  }
}

int32_t THalvernStreamReader::Position() {
  // After a 4096-byte refill from position 0 with FBufPos 100, the base stream stands at 4096 and
  // this returns 100.
  return static_cast<int32_t>(FStream.Position()) - (FBufEnd - FBufPos);
}

void THalvernStreamReader::SetPosition(int32_t position) {
  // The target is absolute, so the read-ahead is dropped without seeking back first.
  FBufPos = FBufEnd = 0;
  FStream.SetPosition(position);
}

bool THalvernStreamReader::Available(int32_t count) {
  return FStream.Size() - Position() >= count;
}

void THalvernStreamReader::FlushBuffer() {
  const int32_t unread = FBufEnd - FBufPos;
  FBufPos = FBufEnd = 0;
  if (unread > 0) FStream.Seek(-unread, soCurrent);
}

int32_t THalvernStreamReader::Refill() {
  FBufPos = 0;
  // A negative Read result counts as end of data, leaving the buffer empty.
  FBufEnd = std::max(FStream.Read(FBuffer.get(), FBufSize), 0);
  return FBufEnd;
}

int32_t THalvernStreamReader::Read(void* buffer, int32_t count) {
  if (!FBuffer) return FStream.Read(buffer, count);
  if (count <= 0) return 0;
  if (FBufPos == FBufEnd) Refill();
  // One-byte reads skip the copy loop when the buffer holds data.
  if (count == 1 && FBufPos < FBufEnd) {
    *static_cast<uint8_t*>(buffer) = FBuffer[FBufPos++];
    return 1;
  }
  auto* target = static_cast<uint8_t*>(buffer);
  int32_t copied = 0;
  while (copied < count) {
    // Only once the buffer is drained and at least a full buffer's worth is still wanted; with
    // size 4096 and 10000 wanted, the remainder is read directly.
    if (FBufPos == FBufEnd && count - copied >= FBufSize) {
      // A large block goes straight from the base stream to the caller.
      const int32_t n = FStream.Read(target + copied, count - copied);
      // A short or empty base read ends the loop, so the result can be below count.
      if (n <= 0) break;
      copied += n;
      continue;
    }
    if (FBufPos == FBufEnd && Refill() == 0) break;
    const int32_t piece = std::min(count - copied, FBufEnd - FBufPos);
    std::memcpy(target + copied, FBuffer.get() + FBufPos, static_cast<size_t>(piece));
    FBufPos += piece;
    copied += piece;
  }
  return copied;
}
