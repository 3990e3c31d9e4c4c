// TStream: the byte-stream interface that every stream of the library
// (memory, buffer, file and zip streams) implements, and that the writers
// and readers of the binary encoding work on.
#pragma once

#include <cstdint>
#include <string>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes up to `count` bytes; returns how many were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  // The stream's size. The default seeks to the end and back.
  virtual int64_t Size();
  // Sets the size. The default fails with EStreamError.
  virtual void SetSize(int64_t new_size);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // Read or write exactly `count` bytes, failing with EReadError ("Stream read error")
  // or EWriteError ("Stream write error") otherwise.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  // Copies `count` bytes from `source` at its position; a count of 0 copies the
  // whole source from its beginning. Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Reads `stream` from its position to its end, for streams whose size is
// not known before (a decompression stream, a file still growing).
std::string ReadRestOfStream(TStream& stream);
