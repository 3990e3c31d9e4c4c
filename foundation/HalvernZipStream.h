// zlib streams: a compression stream that deflates what is written to it
// into a destination stream, and a decompression stream that inflates what
// it reads from a source stream. Both use the zlib format (header and
// Adler-32 trailer).
#pragma once

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "foundation/HalvernStream.h"

// Write-only. The compressed data is completed when the stream is destroyed
// (or Finish is called); reading or seeking fails with EStreamError.
class THalvernZCompressionStream : public TStream {
 public:
  // `level` is a zlib level (Z_DEFAULT_COMPRESSION, 0..9).
  explicit THalvernZCompressionStream(TStream& destination, int level = Z_DEFAULT_COMPRESSION);
  ~THalvernZCompressionStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, soCurrent) is allowed: it reports the uncompressed bytes written so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Writes the rest of the compressed data; further writes fail.
  void Finish();

 private:
  void Deflate(int flush);

  TStream& FDestination;
  z_stream FZStream{};
  std::vector<uint8_t> FOutBuffer;
  int64_t FTotalIn = 0;
  bool FFinished = false;
};

// Read-only. Reads compressed data from the source as needed; when the
// compressed data ends, the source is positioned right after it.
class THalvernZDecompressionStream : public TStream {
 public:
  explicit THalvernZDecompressionStream(TStream& source);
  ~THalvernZDecompressionStream() override;

  // Fails with EHalvernZipError on corrupt data, and when the source ends before the
  // compressed data does and no byte could be returned; returns 0 after the end.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, soCurrent) is allowed: it reports the uncompressed bytes read so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Bounds the inflated bytes: a read that takes the total past `max_bytes`
  // raises EHalvernReadLimitError, so that a small body that inflates
  // without end cannot fill the reader's memory. Negative: no bound (the default).
  void SetMaxOutput(int64_t max_bytes) { FMaxOut = max_bytes; }

 private:
  // Reads the next piece of compressed data; false when the source has no more.
  bool RefillInput();
  // Moves the source back over the bytes read ahead past the end of the compressed data.
  void ReturnUnusedInput();

  TStream& FSource;
  z_stream FZStream{};
  std::vector<uint8_t> FInBuffer;
  int64_t FTotalOut = 0;
  int64_t FMaxOut = -1;
  bool FEnded = false;
};
