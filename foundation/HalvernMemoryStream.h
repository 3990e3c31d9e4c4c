// Streams over memory: TMemoryStream (a growable block the stream owns),
// THalvernMemoryStream (the library's memory stream, with capacity control,
// Extract and Zero) and THalvernBufferStream (a fixed block owned by the
// caller).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/HalvernStream.h"

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int32_t Read(void* buffer, int32_t count) override;
  // Grows the stream as needed; writing past the end fills the gap with zeros.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  // Growing fills with zeros; the position stays unless it lies past the new end.
  void SetSize(int64_t new_size) override;

  int64_t Capacity() const { return static_cast<int64_t>(FMemory.size()); }
  // Fails with EStreamError for a capacity below the size.
  void SetCapacity(int64_t new_capacity);

  uint8_t* Memory() { return FMemory.data(); }
  const uint8_t* Memory() const { return FMemory.data(); }
  // The stream's bytes; valid until the stream is written to or resized.
  std::string_view View() const {
    return {reinterpret_cast<const char*>(FMemory.data()), static_cast<size_t>(FSize)};
  }

  // Empties the stream and releases its memory.
  void Clear();

 protected:
  // Takes the block out: the result has exactly Size() bytes; the stream is
  // left empty with no capacity.
  std::vector<uint8_t> TakeMemory();

 private:
  void EnsureCapacity(int64_t needed);

  std::vector<uint8_t> FMemory;  // its size is the capacity
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

class THalvernMemoryStream : public TMemoryStream {
 public:
  THalvernMemoryStream() = default;
  explicit THalvernMemoryStream(int64_t size);
  // Sets the capacity, then the size.
  THalvernMemoryStream(int64_t size, int64_t capacity);

  // Hands the memory block (Size() bytes) to the caller and leaves the stream
  // empty with no capacity.
  std::vector<uint8_t> Extract() { return TakeMemory(); }
  // Fills the current size with zero bytes.
  void Zero();
};

// A stream over a block of fixed size that the caller owns and keeps alive.
class THalvernBufferStream : public TStream {
 public:
  THalvernBufferStream(void* buffer, int64_t size);

  int32_t Read(void* buffer, int32_t count) override;
  // Returns 0 for a negative position or count. A write that would end
  // beyond the block writes nothing and fails with EStreamError
  // "Expandieren des Speicher-Stream nicht möglich".
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t new_size) override;

  // Fills the block with zero bytes.
  void Zero();

 private:
  uint8_t* FBuffer;
  int64_t FSize;
  int64_t FPosition = 0;
};
