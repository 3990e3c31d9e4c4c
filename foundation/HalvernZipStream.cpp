#include "foundation/HalvernZipStream.h"

#include <string>

#include "foundation/HalvernExceptions.h"

namespace {

constexpr size_t kZipBufferSize = 65536;

constexpr const char* kUnexpectedEndOfData = "Unerwartetes Ende der komprimierten Daten.";

[[noreturn]] void RaiseZipError(const z_stream& stream, int result) {
  const char* text = stream.msg != nullptr ? stream.msg : zError(result);
  throw EHalvernZipError(std::string("zlib error: ") + text);
}

}  // namespace

// --- THalvernZCompressionStream -------------------------------------------------

THalvernZCompressionStream::THalvernZCompressionStream(TStream& destination, int level)
    : FDestination(destination), FOutBuffer(kZipBufferSize) {
  const int result = deflateInit(&FZStream, level);
  if (result != Z_OK) RaiseZipError(FZStream, result);
}

THalvernZCompressionStream::~THalvernZCompressionStream() {
  // A destructor cannot report a failing destination; callers that must know call Finish.
  try {
    Finish();
  } catch (...) {
  }
  deflateEnd(&FZStream);
}

int32_t THalvernZCompressionStream::Read(void*, int32_t) {
  throw EStreamError("A compression stream cannot be read");
}

int32_t THalvernZCompressionStream::Write(const void* buffer, int32_t count) {
  if (FFinished) throw EStreamError("The compression stream is finished or has failed");
  if (count <= 0) return 0;
  FZStream.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  FZStream.avail_in = static_cast<uInt>(count);
  try {
    Deflate(Z_NO_FLUSH);
  } catch (...) {
    // What reached the destination is incomplete; nothing more is written to it.
    FFinished = true;
    throw;
  }
  FTotalIn += count;
  return count;
}

int64_t THalvernZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return FTotalIn;
  throw EStreamError("A compression stream cannot be positioned");
}

void THalvernZCompressionStream::Finish() {
  if (FFinished) return;
  // Marked first: after a failing destination, the stream does not try a second time.
  FFinished = true;
  FZStream.next_in = nullptr;
  FZStream.avail_in = 0;
  Deflate(Z_FINISH);
}

// Runs deflate until it has taken all input (and, with Z_FINISH, written the trailer),
// handing every full output buffer to the destination.
void THalvernZCompressionStream::Deflate(int flush) {
  int result;
  do {
    FZStream.next_out = FOutBuffer.data();
    FZStream.avail_out = static_cast<uInt>(FOutBuffer.size());
    result = deflate(&FZStream, flush);
    if (result == Z_STREAM_ERROR) RaiseZipError(FZStream, result);
    const auto produced = static_cast<int32_t>(FOutBuffer.size() - FZStream.avail_out);
    FDestination.WriteBuffer(FOutBuffer.data(), produced);
  } while (flush == Z_FINISH ? result != Z_STREAM_END : FZStream.avail_out == 0);
}

// --- THalvernZDecompressionStream -----------------------------------------------

THalvernZDecompressionStream::THalvernZDecompressionStream(TStream& source)
    : FSource(source), FInBuffer(kZipBufferSize) {
  const int result = inflateInit(&FZStream);
  if (result != Z_OK) RaiseZipError(FZStream, result);
}

THalvernZDecompressionStream::~THalvernZDecompressionStream() {
  inflateEnd(&FZStream);
}

int32_t THalvernZDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FEnded) return 0;
  FZStream.next_out = static_cast<Bytef*>(buffer);
  FZStream.avail_out = static_cast<uInt>(count);
  bool source_ended = false;
  while (FZStream.avail_out > 0) {
    if (FZStream.avail_in == 0 && !RefillInput()) {
      source_ended = true;
      break;
    }
    const int result = inflate(&FZStream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      FEnded = true;
      ReturnUnusedInput();
      break;
    }
    // Input and output space are both available here, so anything but Z_OK
    // (a data error, a preset dictionary, no memory) is a failure, never a stall.
    if (result != Z_OK) RaiseZipError(FZStream, result);
  }
  const int32_t produced = count - static_cast<int32_t>(FZStream.avail_out);
  // Bytes inflated before the source ran out are handed over; the next read reports
  // the truncation, so that it cannot be taken for the regular end of the data.
  if (produced == 0 && source_ended) throw EHalvernZipError(kUnexpectedEndOfData);
  FTotalOut += produced;
  if (FMaxOut >= 0 && FTotalOut > FMaxOut) throw EHalvernReadLimitError(FMaxOut);
  return produced;
}

int32_t THalvernZDecompressionStream::Write(const void*, int32_t) {
  throw EStreamError("A decompression stream cannot be written");
}

int64_t THalvernZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return FTotalOut;
  throw EStreamError("A decompression stream cannot be positioned");
}

bool THalvernZDecompressionStream::RefillInput() {
  const int32_t count = FSource.Read(FInBuffer.data(), static_cast<int32_t>(FInBuffer.size()));
  if (count <= 0) return false;
  FZStream.next_in = FInBuffer.data();
  FZStream.avail_in = static_cast<uInt>(count);
  return true;
}

void THalvernZDecompressionStream::ReturnUnusedInput() {
  if (FZStream.avail_in > 0) FSource.Seek(-static_cast<int64_t>(FZStream.avail_in), soCurrent);
  FZStream.avail_in = 0;
}
