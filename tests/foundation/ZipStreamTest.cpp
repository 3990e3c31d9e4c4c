// Tests of THalvernZCompressionStream and THalvernZDecompressionStream: round
// trips in uneven pieces, zlib format of the output, hostile input (corrupt,
// truncated, preset dictionary, inflating beyond a bound), positioning of the
// source after the data, and failing destinations.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernZipStream.h"

namespace {

using TBytes = std::vector<uint8_t>;

// This is the exact message expected when the compressed data ends before the zlib stream does.
constexpr const char* kUnexpectedEndOfData = "Unerwartetes Ende der komprimierten Daten.";

// An in-memory stream that hands out at most `max_read` bytes per read and takes
// at most `max_size` bytes in all.
class TByteStream : public TStream {
 public:
  // The defaults set no bound on the size of a piece or on the total size.
  explicit TByteStream(TBytes bytes = {}, int32_t max_read = std::numeric_limits<int32_t>::max(),
                       int64_t max_size = std::numeric_limits<int64_t>::max())
      : FBytes(std::move(bytes)), FMaxRead(max_read), FMaxSize(max_size) {}

  // Hands out the smallest of the asked count, the bytes left and FMaxRead; with 10 bytes,
  // position 8 and FMaxRead 5, asking for 4 gives 2. A position past the end gives 0, never a
  // negative count.
  int32_t Read(void* buffer, int32_t count) override {
    const auto available = static_cast<int64_t>(FBytes.size()) - FPosition;
    const auto n = static_cast<int32_t>(std::max<int64_t>(
        0, std::min<int64_t>({count, available, static_cast<int64_t>(FMaxRead)})));
    if (n > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  // Takes at most FMaxSize minus the position; when there is less room the count returned is
  // short, which is how the failing-destination test makes compression fail. Writing past the end
  // grows the vector and zero-fills any gap.
  int32_t Write(const void* buffer, int32_t count) override {
    const int64_t room = FMaxSize - FPosition;
    const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, room)));
    if (FBytes.size() < static_cast<size_t>(FPosition + n)) FBytes.resize(FPosition + n);
    if (n > 0) std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  // Seeking past the end is allowed, and only a negative target raises; the end origin counts from
  // the current size.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0
                         : origin == soCurrent ? FPosition
                                               : static_cast<int64_t>(FBytes.size());
    if (base + offset < 0) throw EStreamError("seek before the start");
    FPosition = base + offset;
    return FPosition;
  }

  const TBytes& Bytes() const { return FBytes; }

 private:
  TBytes FBytes;
  int64_t FPosition = 0;
  int32_t FMaxRead;
  int64_t FMaxSize;
};

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
TBytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  TBytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Text-like data with repetitions, so that deflate has something to find.
TBytes CompressibleBytes(size_t size) {
  const std::string words[] = {"Stundenplan ", "Vertretung ", "Klasse 7b ", "Raum 104 ", "\r\n"};
  // The seed is fixed, so the text, and with it the compressed size, is the same on every run.
  std::mt19937 generator(7);
  TBytes bytes;
  while (bytes.size() < size) {
    const std::string& word = words[generator() % 5];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  // The last word is cut off so the result has exactly the asked size.
  bytes.resize(size);
  return bytes;
}

// Writes the data in pieces of at most write_chunk bytes; the bytes are taken only after the inner
// block has destroyed the compression stream, and the callers' checks expect complete zlib data in
// them.
TBytes Compress(const TBytes& data, int32_t write_chunk = std::numeric_limits<int32_t>::max(),
                int level = Z_DEFAULT_COMPRESSION) {
  TByteStream destination;
  {
    THalvernZCompressionStream compression(destination, level);
    for (size_t done = 0; done < data.size();) {
      const auto n = static_cast<int32_t>(std::min<size_t>(write_chunk, data.size() - done));
      EXPECT_EQ(compression.Write(data.data() + done, n), n);
      done += n;
    }
    // Position counts the uncompressed bytes taken in, not the bytes written to the destination.
    EXPECT_EQ(compression.Position(), static_cast<int64_t>(data.size()));
  }
  return destination.Bytes();
}

// Reads until the end (or until `limit` bytes), in pieces of `read_chunk` bytes.
TBytes ReadAll(THalvernZDecompressionStream& decompression, int32_t read_chunk,
               size_t limit = std::numeric_limits<size_t>::max()) {
  TBytes result;
  TBytes piece(read_chunk);
  while (result.size() < limit) {
    const int32_t n = decompression.Read(piece.data(), read_chunk);
    if (n == 0) break;
    result.insert(result.end(), piece.begin(), piece.begin() + n);
  }
  return result;
}

TBytes ZlibUncompress(const TBytes& compressed, size_t expected_size) {
  // The buffer is one byte larger than expected, so surplus output shows up as a mismatch in the
  // caller's comparison instead of as a buffer error from uncompress.
  TBytes result(expected_size + 1);
  uLongf size = static_cast<uLongf>(result.size());
  const int status =
      uncompress(result.data(), &size, compressed.data(), static_cast<uLong>(compressed.size()));
  EXPECT_EQ(status, Z_OK);
  result.resize(size);
  return result;
}

// --- round trips ------------------------------------------------------------------

enum TDataKind { dkRandom, dkCompressible };

// Each case sets the data kind and size, the size of the pieces written to the compression stream,
// read from the decompression stream and allowed per source read, and the zlib level.
struct TRoundTripCase {
  const char* Name;
  TDataKind Kind;
  size_t Size;
  int32_t WriteChunk;
  int32_t ReadChunk;
  int32_t SourceMaxRead;
  int Level;
};

class ZipStreamRoundTripTest : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(ZipStreamRoundTripTest, DecompressesWhatWasCompressed) {
  const TRoundTripCase& test_case = GetParam();
  const TBytes data = test_case.Kind == dkRandom ? RandomBytes(test_case.Size, 42)
                                                 : CompressibleBytes(test_case.Size);
  const TBytes compressed = Compress(data, test_case.WriteChunk, test_case.Level);

  // The output is plain zlib format, readable by zlib's own one-shot function.
  EXPECT_EQ(ZlibUncompress(compressed, data.size()), data);
  // Only compressible data above 1000 bytes, at a level other than 0, must shrink below a quarter:
  // level 0 stores the data without compressing it, and random data does not shrink.
  if (test_case.Kind == dkCompressible && test_case.Size > 1000 && test_case.Level != 0) {
    EXPECT_LT(compressed.size(), data.size() / 4);
  }

  // The source hands out at most SourceMaxRead bytes per read, so the decompressor has to cope
  // with short reads.
  TByteStream source(compressed, test_case.SourceMaxRead);
  THalvernZDecompressionStream decompression(source);
  // kWhole asks for everything at once; the buffer need not be larger than that.
  const auto read_chunk =
      static_cast<int32_t>(std::min<int64_t>(test_case.ReadChunk, data.size() + 1));
  EXPECT_EQ(ReadAll(decompression, read_chunk), data);
  // Position counts the decompressed bytes delivered.
  EXPECT_EQ(decompression.Position(), static_cast<int64_t>(data.size()));
  char byte = 0;
  EXPECT_EQ(decompression.Read(&byte, 1), 0);  // the end stays the end
  // However large the pieces the source handed out, the decompressor must leave it exactly at the
  // end of the compressed data.
  EXPECT_EQ(source.Position(), static_cast<int64_t>(compressed.size()));
}

constexpr size_t kMegabyte = 1 << 20;
constexpr int32_t kWhole = std::numeric_limits<int32_t>::max();

// The lambda names each instance after its Name field. For "Empty" the read piece is min(16, 0 +
// 1) = 1 byte; "Stored" uses level 0.
INSTANTIATE_TEST_SUITE_P(
    Zip, ZipStreamRoundTripTest,
    ::testing::Values(
        TRoundTripCase{"Empty", dkRandom, 0, kWhole, 16, kWhole, Z_DEFAULT_COMPRESSION},
        TRoundTripCase{"SmallBytewise", dkCompressible, 11, 1, 3, 1, Z_DEFAULT_COMPRESSION},
        TRoundTripCase{"RandomUneven", dkRandom, kMegabyte, 4093, 65537, 1000,
                       Z_DEFAULT_COMPRESSION},
        TRoundTripCase{"RandomWhole", dkRandom, kMegabyte, kWhole, kWhole, kWhole, 9},
        TRoundTripCase{"CompressibleSmallReads", dkCompressible, kMegabyte, 100003, 7, kWhole,
                       Z_DEFAULT_COMPRESSION},
        TRoundTripCase{"CompressibleWhole", dkCompressible, kMegabyte, kWhole, kWhole, 4096, 1},
        TRoundTripCase{"Stored", dkCompressible, 300000, 65536, 65536, kWhole, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- positioning of the source ----------------------------------------------------------

TEST(ZipStreamTest, SourceStandsRightAfterTheCompressedData) {
  // Two zlib streams follow each other, then three plain bytes; each decompression stream must
  // leave the source right where its own data ends, so the next reader can start there.
  const TBytes first = CompressibleBytes(200000);
  const TBytes second = RandomBytes(5000, 3);
  const TBytes trailer = {'E', 'N', 'D'};
  TBytes joined = Compress(first);
  const auto first_end = static_cast<int64_t>(joined.size());
  const TBytes second_compressed = Compress(second);
  joined.insert(joined.end(), second_compressed.begin(), second_compressed.end());
  joined.insert(joined.end(), trailer.begin(), trailer.end());

  // With larger source pieces a single read can reach past one stream's data, yet once each
  // decompression stream is destroyed the source must stand at its end.
  for (const int32_t max_read : {1, 5, 4096, kWhole}) {
    SCOPED_TRACE(max_read);
    TByteStream source(joined, max_read);
    {
      THalvernZDecompressionStream decompression(source);
      EXPECT_EQ(ReadAll(decompression, 1000), first);
    }
    // first_end is the length of the first compressed stream alone.
    EXPECT_EQ(source.Position(), first_end);
    {
      THalvernZDecompressionStream decompression(source);
      EXPECT_EQ(ReadAll(decompression, 333), second);
    }
    EXPECT_EQ(source.Position(), static_cast<int64_t>(joined.size() - trailer.size()));
  }
}

// --- hostile input -----------------------------------------------------------------------

// Reads to the end and returns the message of the EHalvernZipError raised on the
// way, or "" when the reading ended without one.
std::string ZipErrorWhileReading(const TBytes& compressed, TBytes* delivered = nullptr) {
  // Only EHalvernZipError is caught; any other exception, such as a read limit error, leaves the
  // function and fails the calling test.
  TByteStream source(compressed);
  THalvernZDecompressionStream decompression(source);
  TBytes piece(4096);
  // Bounded, so that a stream that keeps returning data cannot hang the test.
  for (int reads = 0; reads < 100000; ++reads) {
    int32_t n = 0;
    try {
      n = decompression.Read(piece.data(), static_cast<int32_t>(piece.size()));
    } catch (const EHalvernZipError& error) {
      return error.what();
    }
    // A read of 0 bytes is the regular end, with no error.
    if (n == 0) return "";
    if (delivered) delivered->insert(delivered->end(), piece.begin(), piece.begin() + n);
  }
  // This is reached only if 100000 reads of 4096 bytes never end the data.
  return "no end";
}

TEST(ZipStreamTest, CorruptByteInTheMiddleIsAnError) {
  for (const TBytes& data : {RandomBytes(kMegabyte, 5), CompressibleBytes(kMegabyte)}) {
    TBytes compressed = Compress(data);
    // XOR with 0x55 flips four bits of one byte halfway through the compressed data; whichever
    // check in zlib notices it, the message must carry zlib's prefix.
    compressed[compressed.size() / 2] ^= 0x55;
    const std::string message = ZipErrorWhileReading(compressed);
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with "zlib error: ".
    EXPECT_EQ(message.rfind("zlib error: ", 0), 0u) << message;
  }
}

TEST(ZipStreamTest, DataThatIsNotZlibIsAnErrorWithZlibsText) {
  TBytes compressed = Compress(CompressibleBytes(1000));
  // Zeroing the first byte breaks the zlib header.
  compressed[0] = 0x00;
  EXPECT_EQ(ZipErrorWhileReading(compressed), "zlib error: incorrect header check");

  // Raw deflate and gzip are not the zlib format either.
  const TBytes data = CompressibleBytes(1000);
  for (const int window_bits : {-15, 31}) {
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The output buffer is sized by deflateBound, so a single deflate call with Z_FINISH must
    // complete the stream.
    TBytes other(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = other.data();
    stream.avail_out = static_cast<uInt>(other.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    other.resize(stream.total_out);
    deflateEnd(&stream);
    EXPECT_EQ(ZipErrorWhileReading(other).rfind("zlib error: ", 0), 0u);
  }
}

TEST(ZipStreamTest, PresetDictionaryIsAnError) {
  const TBytes data = CompressibleBytes(1000);
  // The dictionary is made of words from the data, so deflate has something in it to refer to.
  const std::string dictionary = "Stundenplan Vertretung";
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
  ASSERT_EQ(deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                 static_cast<uInt>(dictionary.size())),
            Z_OK);
  TBytes compressed(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);

  // The zlib header announces that a dictionary was used, and the decompression stream must report
  // zlib's "need dictionary" as an error.
  EXPECT_EQ(ZipErrorWhileReading(compressed), "zlib error: need dictionary");
}

TEST(ZipStreamTest, TruncatedDataDeliversWhatItHoldsThenReportsTheUnexpectedEnd) {
  const TBytes data = CompressibleBytes(300000);
  const TBytes compressed = Compress(data);
  // A cut of 0 leaves nothing, 1 and 2 end inside or right after the two-byte header, half cuts
  // the deflate data, and the last two cuts end right before or inside the four-byte Adler-32
  // trailer.
  for (const size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{10}, compressed.size() / 2,
                           compressed.size() - 4, compressed.size() - 1}) {
    SCOPED_TRACE(cut);
    TBytes delivered;
    const TBytes truncated(compressed.begin(), compressed.begin() + cut);
    EXPECT_EQ(ZipErrorWhileReading(truncated, &delivered), kUnexpectedEndOfData);
    // Whatever was delivered before the error must be a prefix of the original data.
    ASSERT_LE(delivered.size(), data.size());
    EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), data.begin()));
    // Without the Adler-32 trailer all data is there, but the end is still unexpected.
    if (cut >= compressed.size() - 4) {
      EXPECT_EQ(delivered.size(), data.size());
    }
  }
}

TEST(ZipStreamTest, ABoundOnTheInflatedBytesStopsAStreamThatInflatesBeyondIt) {
  const TBytes data = CompressibleBytes(300000);
  const TBytes compressed = Compress(data);
  // Exactly at the bound everything is read; one byte less raises.
  TByteStream at_bound_source(compressed);
  THalvernZDecompressionStream at_bound(at_bound_source);
  // The bound counts inflated bytes; set to the data size, it lets all 300000 bytes through.
  at_bound.SetMaxOutput(static_cast<int64_t>(data.size()));
  EXPECT_EQ(ReadAll(at_bound, 4096), data);
  TByteStream below_source(compressed);
  THalvernZDecompressionStream below(below_source);
  below.SetMaxOutput(static_cast<int64_t>(data.size()) - 1);
  // Going past the bound raises EHalvernReadLimitError, an exception ZipErrorWhileReading would
  // not catch.
  EXPECT_THROW(ReadAll(below, 4096), EHalvernReadLimitError);
}

// --- misuse and failing streams ---------------------------------------------------------

TEST(ZipStreamTest, StreamsOnlyGoInTheirDirection) {
  TByteStream destination;
  THalvernZCompressionStream compression(destination);
  char byte = 0;
  // A compression stream only writes, so reading, seeking and asking for its size all raise.
  EXPECT_THROW(compression.Read(&byte, 1), EStreamError);
  EXPECT_THROW(compression.Seek(0, soBeginning), EStreamError);
  EXPECT_THROW(compression.Size(), EStreamError);

  TByteStream source(Compress({1, 2, 3}));
  THalvernZDecompressionStream decompression(source);
  EXPECT_THROW(decompression.Write(&byte, 1), EStreamError);
  // Even a forward seek raises, while Position still reports the count of bytes read.
  EXPECT_THROW(decompression.Seek(1, soCurrent), EStreamError);
  EXPECT_EQ(decompression.Read(&byte, 1), 1);
  EXPECT_EQ(decompression.Position(), 1);
}

TEST(ZipStreamTest, FinishCompletesTheDataAndEndsWriting) {
  const TBytes data = CompressibleBytes(10000);
  TByteStream destination;
  THalvernZCompressionStream compression(destination);
  ASSERT_EQ(compression.Write(data.data(), static_cast<int32_t>(data.size())),
            static_cast<int32_t>(data.size()));
  // Finish writes the end of the zlib data at once, without the stream being destroyed.
  compression.Finish();
  const TBytes finished = destination.Bytes();
  EXPECT_EQ(ZlibUncompress(finished, data.size()), data);
  // After Finish no more data can be written.
  EXPECT_THROW(compression.Write(data.data(), 1), EStreamError);
  // A second Finish is allowed and adds nothing.
  compression.Finish();
  EXPECT_EQ(destination.Bytes(), finished);  // nothing is added a second time
}

TEST(ZipStreamTest, FailingDestinationRaisesAndStopsTheStream) {
  const TBytes data = RandomBytes(200000, 9);
  // The destination takes 1000 bytes at most; random data hardly compresses, so 200000 bytes
  // cannot fit and some write to it comes up short.
  TByteStream destination({}, kWhole, 1000);
  {
    THalvernZCompressionStream compression(destination);
    // The short write surfaces as EWriteError from this Write call.
    EXPECT_THROW(compression.Write(data.data(), static_cast<int32_t>(data.size())), EWriteError);
    // After a failure the stream stays stopped and refuses further data with EStreamError.
    EXPECT_THROW(compression.Write(data.data(), 1), EStreamError);
  }  // destroying it neither raises nor writes more
  EXPECT_LE(destination.Bytes().size(), 1000u);
}

TEST(ZipStreamTest, InvalidLevelIsAnError) {
  TByteStream destination;
  // zlib accepts levels from -1 to 9, so 42 is rejected already by the constructor.
  EXPECT_THROW(THalvernZCompressionStream(destination, 42), EHalvernZipError);
}

}  // namespace
