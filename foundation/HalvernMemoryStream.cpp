/*
 * Two in-memory streams on TStream: TMemoryStream holds its bytes in a vector whose size is the
 * capacity and tracks size and position apart from it, and THalvernBufferStream works on a
 * caller's fixed block. Both resolve seeks through SeekTarget, which never clamps, and reads
 * through ReadableCount, so a negative position or one at or past the end reads 0 bytes.
 * TMemoryStream grows through EnsureCapacity on Write and SetSize and zero-fills any gap, while
 * the buffer stream refuses any change of size.
 */
#include "foundation/HalvernMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/HalvernExceptions.h"

namespace {

constexpr const char* kCannotExpand = "Expandieren des Speicher-Stream nicht möglich";

// The result may be negative or beyond the size; an origin outside the three cases leaves the
// position unchanged.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
    case soBeginning:
      return offset;
    case soCurrent:
      return position + offset;
    case soEnd:
      return size + offset;
  }
  return position;
}

// Bytes that a read of `count` at `position` can deliver from a block of `size`.
int32_t ReadableCount(int64_t position, int64_t size, int32_t count) {
  // Example: size 10, position 7, count 5 gives min(5, 3) = 3, computed in 64 bits before
  // narrowing.
  if (count <= 0 || position < 0 || position >= size) return 0;
  return static_cast<int32_t>(std::min<int64_t>(count, size - position));
}

}  // namespace

// --- TMemoryStream ------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int32_t n = ReadableCount(FPosition, FSize, count);
  if (n > 0) {
    std::memcpy(buffer, FMemory.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
  }
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  const int64_t end = FPosition + count;
  if (end > FSize) {
    EnsureCapacity(end);
    // After a seek past the end, e.g. size 4, position 10, count 2: capacity becomes at least 12,
    // bytes 4 to 9 are zeroed and the size becomes 12.
    if (FPosition > FSize) std::memset(FMemory.data() + FSize, 0, FPosition - FSize);
    FSize = end;
  }
  std::memcpy(FMemory.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(offset, origin, FPosition, FSize);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) throw EStreamError("Invalid stream size");
  EnsureCapacity(new_size);
  if (new_size > FSize) std::memset(FMemory.data() + FSize, 0, new_size - FSize);
  FSize = new_size;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::SetCapacity(int64_t new_capacity) {
  if (new_capacity < FSize) throw EStreamError("Invalid stream capacity");
  FMemory.resize(static_cast<size_t>(new_capacity));
  FMemory.shrink_to_fit();
}

void TMemoryStream::Clear() {
  FMemory = {};
  FSize = 0;
  FPosition = 0;
}

std::vector<uint8_t> TMemoryStream::TakeMemory() {
  // Trims spare capacity so the result has exactly the size; Clear then resets the moved-from
  // vector to empty.
  FMemory.resize(static_cast<size_t>(FSize));
  std::vector<uint8_t> block = std::move(FMemory);
  Clear();
  return block;
}

void TMemoryStream::EnsureCapacity(int64_t needed) {
  if (needed <= Capacity()) return;
  // Grow geometrically so that many small writes stay linear in total.
  const int64_t grown = std::max<int64_t>(needed, Capacity() + Capacity() / 2);
  // Rounds up to a multiple of 8192: needing 10000 from capacity 0 gives 16384; needing 16385 from
  // 16384 gives max(16385, 24576) = 24576.
  FMemory.resize(static_cast<size_t>((grown + 8191) & ~int64_t{8191}));
}

// --- THalvernMemoryStream -----------------------------------------------------

THalvernMemoryStream::THalvernMemoryStream(int64_t size) {
  SetSize(size);
}

THalvernMemoryStream::THalvernMemoryStream(int64_t size, int64_t capacity) {
  // The size is still 0 here, so any non-negative capacity passes SetCapacity's check; SetSize
  // then grows the block if the size exceeds it.
  SetCapacity(capacity);
  SetSize(size);
}

void THalvernMemoryStream::Zero() {
  if (Size() > 0) std::memset(Memory(), 0, static_cast<size_t>(Size()));
}

// --- THalvernBufferStream -----------------------------------------------------

THalvernBufferStream::THalvernBufferStream(void* buffer, int64_t size)
    : FBuffer(static_cast<uint8_t*>(buffer)), FSize(size) {}

int32_t THalvernBufferStream::Read(void* buffer, int32_t count) {
  const int32_t n = ReadableCount(FPosition, FSize, count);
  if (n > 0) {
    std::memcpy(buffer, FBuffer + FPosition, static_cast<size_t>(n));
    FPosition += n;
  }
  return n;
}

int32_t THalvernBufferStream::Write(const void* buffer, int32_t count) {
  if (FPosition < 0 || count < 0) return 0;
  // Checked before copying, so an overrunning write changes neither the block nor the position.
  if (FPosition + count > FSize) throw EStreamError(kCannotExpand);
  if (count > 0) std::memcpy(FBuffer + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t THalvernBufferStream::Seek(int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(offset, origin, FPosition, FSize);
  return FPosition;
}

void THalvernBufferStream::SetSize(int64_t new_size) {
  if (new_size != FSize) throw EStreamError(kCannotExpand);
}

void THalvernBufferStream::Zero() {
  if (FSize > 0) std::memset(FBuffer, 0, static_cast<size_t>(FSize));
}
