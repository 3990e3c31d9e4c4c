/*
 * Default behaviour built on the abstract Read, Write and Seek: a size found by seeking,
 * exact-count reads and writes that throw on a short transfer, and copying in chunks.
 */
#include "foundation/HalvernStream.h"

#include <algorithm>
#include <vector>

#include "foundation/HalvernExceptions.h"

// The caller's position is restored after measuring; at position 10 in a 100-byte stream this
// returns 100 and leaves the position at 10.
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 rewinds the source and takes its whole size, so an empty source copies nothing
  // and returns 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int32_t kChunk = 61440;
  // The buffer is the smaller of count and one chunk; 100000 bytes copy as 61440 then 38560.
  std::vector<char> chunk(static_cast<size_t>(std::min<int64_t>(count, kChunk)));
  int64_t copied = 0;
  while (copied < count) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count - copied, kChunk));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    copied += n;
  }
  return copied;
}

std::string ReadRestOfStream(TStream& stream) {
  std::string bytes;
  char buffer[1 << 16];
  // Stops at the first Read that returns 0 or less.
  for (int32_t count; (count = stream.Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}
