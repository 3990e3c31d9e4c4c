// The binary encoding of primitive values: exact bytes, round trips, and
// what truncated or hostile input does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernStreaming.h"
#include "foundation/HalvernText.h"
#include "support/ByteHelpers.h"

namespace {

// One row of the byte table: a test name, the write to perform and the bytes expected, as spaced
// hex.
struct EncodingCase {
  const char* name;
  std::function<void(THalvernWriter&)> write;
  std::string expected_hex;
};

class PrimitiveEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(PrimitiveEncoding, WritesTheDocumentedBytes) {
  EXPECT_EQ(WrittenBytes(GetParam().write), Hex(GetParam().expected_hex));
}

// Numbers go out little-endian at their fixed width: Word 0x1234 is 34 12, and Currency 15000 is
// the 64-bit integer 0x3A98. Strings are a 32-bit count of UTF-16 units followed by the units, so
// one character outside the BMP counts 2; Utf8String counts bytes, and AnsiString writes one byte
// per character.
INSTANTIATE_TEST_SUITE_P(
    Table, PrimitiveEncoding,
    testing::Values(
        EncodingCase{"BooleanTrue", [](THalvernWriter& w) { w.WriteBoolean(true); }, "01"},
        EncodingCase{"BooleanFalse", [](THalvernWriter& w) { w.WriteBoolean(false); }, "00"},
        EncodingCase{"Char", [](THalvernWriter& w) { w.WriteChar(u'\u20AC'); }, "AC 20"},
        EncodingCase{"ShortInt", [](THalvernWriter& w) { w.WriteShortInt(-2); }, "FE"},
        EncodingCase{"Byte", [](THalvernWriter& w) { w.WriteByte(200); }, "C8"},
        EncodingCase{"SmallInt", [](THalvernWriter& w) { w.WriteSmallInt(-2); }, "FE FF"},
        EncodingCase{"Word", [](THalvernWriter& w) { w.WriteWord(0x1234); }, "34 12"},
        EncodingCase{"LongInt", [](THalvernWriter& w) { w.WriteLongInt(7); }, "07 00 00 00"},
        EncodingCase{"LongWord", [](THalvernWriter& w) { w.WriteLongWord(0xAABBCCDD); },
                     "DD CC BB AA"},
        EncodingCase{"Int64", [](THalvernWriter& w) { w.WriteInt64(-1); },
                     "FF FF FF FF FF FF FF FF"},
        EncodingCase{"Comp", [](THalvernWriter& w) { w.WriteComp(0x0102030405060708); },
                     "08 07 06 05 04 03 02 01"},
        EncodingCase{"Currency", [](THalvernWriter& w) { w.WriteCurrency(TCurrency{15000}); },
                     "98 3A 00 00 00 00 00 00"},
        EncodingCase{"Single", [](THalvernWriter& w) { w.WriteSingle(1.0f); }, "00 00 80 3F"},
        EncodingCase{"Double", [](THalvernWriter& w) { w.WriteDouble(1.0); },
                     "00 00 00 00 00 00 F0 3F"},
        EncodingCase{"DateTime", [](THalvernWriter& w) { w.WriteDateTime(2.5); },
                     "00 00 00 00 00 00 04 40"},
        EncodingCase{"Guid",
                     [](THalvernWriter& w) {
                       // The GUID's first three fields are stored little-endian, its last eight
                       // bytes in order.
                       w.WriteGuid(*TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
                     },
                     "33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF"},
        EncodingCase{"EmptyString", [](THalvernWriter& w) { w.WriteString(""); }, "00 00 00 00"},
        EncodingCase{"StringAB", [](THalvernWriter& w) { w.WriteString("AB"); },
                     "02 00 00 00 41 00 42 00"},
        EncodingCase{"StringOutsideBmp",
                     [](THalvernWriter& w) { w.WriteString("\xF0\x9F\x98\x80"); },
                     "02 00 00 00 3D D8 00 DE"},
        EncodingCase{"Utf8String", [](THalvernWriter& w) { w.WriteUtf8String("\xC3\xA4"); },
                     "02 00 00 00 C3 A4"},
        EncodingCase{"AnsiString",
                     [](THalvernWriter& w) { w.WriteAnsiString("\xE2\x82\xAC\xC3\xA4"); },
                     "02 00 00 00 80 E4"},
        EncodingCase{"Signature", [](THalvernWriter& w) { w.WriteSignature("HLV1"); },
                     "48 4C 56 31"},
        EncodingCase{"Strings",
                     [](THalvernWriter& w) {
                       // Strings becomes one string whose lines each end in CR LF, the last one
                       // too: a, CR, LF, b, CR, LF is 6 units.
                       w.WriteStrings({"a", "b"});
                     },
                     "06 00 00 00 61 00 0D 00 0A 00 62 00 0D 00 0A 00"},
        EncodingCase{"BinaryBlock",
                     [](THalvernWriter& w) {
                       const uint8_t bytes[] = {1, 2, 3};
                       w.WriteBinary(bytes, 3);
                     },
                     "03 00 00 00 01 02 03"},
        EncodingCase{"MissingImage", [](THalvernWriter& w) { w.WriteGraphic(nullptr); },
                     "00 00 00 00"},
        EncodingCase{"Color", [](THalvernWriter& w) { w.WriteColor(0x00FF8000); }, "00 80 FF 00"},
        EncodingCase{"Brush",
                     [](THalvernWriter& w) {
                       // The brush's first field takes 4 bytes and its second 1.
                       w.WriteBrush(TBrush{0x0000FF, 1});
                     },
                     "FF 00 00 00 01"},
        EncodingCase{"Pen",
                     [](THalvernWriter& w) {
                       // The pen's first and fourth fields take 4 bytes each, its second and third
                       // one byte each.
                       w.WritePen(TPen{0, 4, 2, 3});
                     },
                     "00 00 00 00 04 02 03 00 00 00"},
        EncodingCase{"Font",
                     [](THalvernWriter& w) {
                       // The font writes its name as a counted string, then two 4-byte values,
                       // then the style set as one byte, here bits 0 and 3 for 09.
                       w.WriteFont(TFont{"A", 0x10, 12, fsBold | fsStrikeOut});
                     },
                     "01 00 00 00 41 00 10 00 00 00 0C 00 00 00 09"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// One value of each kind, with extremes of each integer width, is written in sequence and read
// back in the same order; CanRead false at the end shows that the reads took exactly the bytes
// written.
TEST(Streaming, EveryPrimitiveRoundTrips) {
  const TGUID guid = TGUID::Create();
  const TFont font{"Segoe UI", 0x123456, 9, fsItalic};
  auto block = std::make_unique<THalvernMemoryStream>();
  block->WriteBuffer("xyz", 3);
  TBitmap bitmap;
  bitmap.SetData({0x42, 0x4D, 1, 2});

  const TBytes bytes = WrittenBytes([&](THalvernWriter& w) {
    w.WriteBoolean(true);
    w.WriteChar(u'\xDC00');  // an unpaired surrogate
    w.WriteShortInt(-128);
    w.WriteByte(255);
    w.WriteSmallInt(-32768);
    w.WriteWord(65535);
    w.WriteLongInt(std::numeric_limits<int32_t>::min());
    w.WriteLongWord(4000000000u);
    w.WriteInt64(std::numeric_limits<int64_t>::max());
    w.WriteComp(-5);
    w.WriteCurrency(TCurrency{-12345});
    w.WriteSingle(3.25f);
    w.WriteDouble(-0.1);
    w.WriteExtended(2.5L);
    w.WriteDateTime(46000.75);
    w.WriteGuid(guid);
    // The ü and the character outside the BMP check the conversion between UTF-8 and UTF-16 in
    // both directions.
    w.WriteString("Vertretungsplan für Klasse 5b \xF0\x9F\x93\x85");
    w.WriteUtf8String("Stundenplan");
    w.WriteAnsiString("Größe");
    w.WriteStrings({"x", "", "y"});
    w.WriteBinary(block.get());
    w.WriteGraphic(&bitmap);
    w.WriteBrush(TBrush{7, 3});
    w.WritePen(TPen{8, 9, 1, 5});
    w.WriteFont(font);
  });

  auto stream = StreamOf(bytes);
  THalvernStreamReader r(*stream);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadChar(), u'\xDC00');
  EXPECT_EQ(r.ReadShortInt(), -128);
  EXPECT_EQ(r.ReadByte(), 255);
  EXPECT_EQ(r.ReadSmallInt(), -32768);
  EXPECT_EQ(r.ReadWord(), 65535);
  EXPECT_EQ(r.ReadLongInt(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.ReadLongWord(), 4000000000u);
  EXPECT_EQ(r.ReadInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r.ReadComp(), -5);
  EXPECT_EQ(r.ReadCurrency(), TCurrency{-12345});
  EXPECT_EQ(r.ReadSingle(), 3.25f);
  EXPECT_EQ(r.ReadDouble(), -0.1);
  EXPECT_EQ(r.ReadExtended(), 2.5L);
  EXPECT_EQ(r.ReadDateTime(), 46000.75);
  EXPECT_EQ(r.ReadGuid(), guid);
  EXPECT_EQ(r.ReadString(), "Vertretungsplan für Klasse 5b \xF0\x9F\x93\x85");
  EXPECT_EQ(r.ReadUtf8String(), "Stundenplan");
  EXPECT_EQ(r.ReadAnsiString(), "Größe");
  // The list starts with old to show that ReadStrings replaces the content rather than appending,
  // and that it keeps the empty middle line.
  TStringList lines{"old"};
  r.ReadStrings(lines);
  EXPECT_EQ(lines, (TStringList{"x", "", "y"}));
  auto read_block = r.ReadBinary();
  ASSERT_EQ(read_block->Size(), 3);
  // The block read back is positioned at its start, ready to be read.
  EXPECT_EQ(read_block->Position(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read_block->Memory()), 3), "xyz");
  auto read_bitmap = r.ReadGraphic<TBitmap>();
  ASSERT_NE(read_bitmap, nullptr);
  EXPECT_EQ(read_bitmap->Data(), bitmap.Data());
  EXPECT_EQ(r.ReadBrush(), (TBrush{7, 3}));
  EXPECT_EQ(r.ReadPen(), (TPen{8, 9, 1, 5}));
  EXPECT_EQ(r.ReadFont(), font);
  EXPECT_FALSE(r.CanRead());
}

TEST(Streaming, UnpairedSurrogatesSurviveTheWire) {
  // A high surrogate alone, then a low one alone, between letters.
  const TBytes wire = Hex("04 00 00 00 61 00 00 D8 62 00 00 DC");
  auto stream = StreamOf(wire);
  THalvernStreamReader reader(*stream);
  const std::string text = reader.ReadString();
  EXPECT_EQ(WrittenBytes([&](THalvernWriter& w) { w.WriteString(text); }), wire);
}

// Texts are converted piece by piece as their units arrive. Whatever their
// length and wherever a surrogate pair falls, they read as the conversion of
// the whole text and write back to the same bytes.
TEST(Streaming, TextsOfAnyLengthReadAsTheirWholeConversionAndWriteBack) {
  const std::vector<std::pair<const char*, std::u16string>> patterns = {
      {"pairs", {u'x', 0xD83D, 0xDE00}},
      {"mixed", {u'\u00E4', 0xD83D, 0xDE00, u'\u20AC', u'b', 0xD800, 0xDC00, 0xDBFF, 0xDFFF}},
      {"unpaired", {0xD800, u'c', 0xDC00, 0xD83D}},
  };
  for (const auto& [name, pattern] : patterns) {
    for (const size_t length : {1, 2, 3, 7, 100, 1023, 1024, 1025, 2049, 10000}) {
      // Every shift of the pattern, so that a pair starts at every position.
      for (size_t shift = 0; shift < pattern.size(); ++shift) {
        std::u16string units;
        // The pattern is repeated from offset shift and cut at length, so a pair may be split at
        // the end: pairs at length 2 and shift 0 gives x and a lone D83D.
        for (size_t i = 0; units.size() < length; ++i) {
          units += pattern[(i + shift) % pattern.size()];
        }
        SCOPED_TRACE(std::string(name) + ", " + std::to_string(length) + " units, shift " +
                     std::to_string(shift));
        const TBytes wire = WrittenBytes([&](THalvernWriter& w) { w.WriteString(units); });
        auto stream = StreamOf(wire);
        THalvernStreamReader reader(*stream);
        const std::string text = reader.ReadString();
        // The expected text is the conversion of all units at once, which the piece-by-piece read
        // must match.
        const std::string expected = Utf16ToUtf8(units);
        // Compared without printing texts of thousands of characters.
        ASSERT_TRUE(text == expected)
            << "differs from byte "
            << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                   text.begin();
        EXPECT_TRUE(WrittenBytes([&](THalvernWriter& w) { w.WriteString(text); }) == wire);
      }
    }
  }
}

TEST(Streaming, ExtendedWidthFollowsTheProgramSetting) {
  // The extended format is a program-wide setting, so the destructor puts binary64 back when the
  // test leaves, whichever check failed.
  struct Restore {
    ~Restore() { HalvernSetExtendedFormat(efBinary64); }
  } restore;

  HalvernSetExtendedFormat(efBinary64);
  // In binary64 mode an extended value is written as the 8 bytes of a double.
  EXPECT_EQ(WrittenBytes([](THalvernWriter& w) { w.WriteExtended(1.0L); }),
            Hex("00 00 00 00 00 00 F0 3F"));

  HalvernSetExtendedFormat(efX87);
  // 1.0 in the x87 format: significand 8000000000000000, exponent 3FFF.
  const TBytes x87 = WrittenBytes([](THalvernWriter& w) { w.WriteExtended(1.0L); });
  // The significand's 8 bytes come first, little-endian, then the sign and exponent 3FFF as FF 3F.
  EXPECT_EQ(x87, Hex("00 00 00 00 00 00 00 80 FF 3F"));

  const long double precise = 1.0L / 3.0L;
  auto stream = StreamOf(WrittenBytes([&](THalvernWriter& w) { w.WriteExtended(precise); }));
  // Ten bytes written confirm that the x87 form is still in force for the precision check.
  EXPECT_EQ(stream->Size(), 10);
  THalvernStreamReader reader(*stream);
  EXPECT_EQ(reader.ReadExtended(), precise);  // no precision lost in the 10-byte form
}

TEST(Streaming, SignatureReadsItsLengthAndCompares) {
  auto stream = StreamOf(Hex("48 4C 56 31 48 4C 56 32"));
  THalvernStreamReader reader(*stream);
  // An empty signature reads no bytes and matches, leaving the stream at 0.
  EXPECT_TRUE(reader.ReadSignature(""));
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_TRUE(reader.ReadSignature("HLV1"));
  // A mismatch still consumes its four bytes: HLV2 is read and refused, and the stream ends at 8.
  EXPECT_FALSE(reader.ReadSignature("HLV1"));
  EXPECT_EQ(stream->Position(), 8);
}

TEST(Streaming, NegativeStringCountYieldsEmptyAndReadsNoText) {
  // A count of -1 yields an empty string and reads no units, so the next two bytes still give A.
  auto stream = StreamOf(Hex("FF FF FF FF 41 00"));
  THalvernStreamReader reader(*stream);
  EXPECT_EQ(reader.ReadString(), "");
  EXPECT_EQ(reader.ReadChar(), u'A');
}

TEST(Streaming, MissingImageReadsBackAsNoImage) {
  auto stream = StreamOf(Hex("00 00 00 00"));
  THalvernStreamReader reader(*stream);
  // A zero count reads back as no image, here for an icon.
  EXPECT_EQ(reader.ReadGraphic<TIcon>(), nullptr);
}

// Every reader of a counted value, given a count far beyond the data that
// follows, must fail with the reader error rather than allocate for the count.
TEST(Streaming, HugeCountsWithShortDataFailWithoutAllocatingForThem) {
  const std::vector<std::pair<const char*, std::function<void(THalvernReader&)>>> readers = {
      {"String", [](THalvernReader& r) { r.ReadString(); }},
      {"Utf8String", [](THalvernReader& r) { r.ReadUtf8String(); }},
      {"AnsiString", [](THalvernReader& r) { r.ReadAnsiString(); }},
      {"Binary", [](THalvernReader& r) { r.ReadBinary(); }},
      {"Graphic", [](THalvernReader& r) { r.ReadGraphic<TBitmap>(); }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    // The count 0x7FFFFFFF is followed by only four bytes; each reader must notice the shortfall
    // and throw before holding that much.
    auto stream = StreamOf(Hex("FF FF FF 7F 41 00 42 00"));
    THalvernStreamReader reader(*stream, 4096);
    try {
      read(reader);
      ADD_FAILURE() << "no error";
    } catch (const EHalvernReaderError& e) {
      EXPECT_STREQ(e.what(), "Es konnten nicht alle Daten gelesen werden.");
    }
  }
}

TEST(Streaming, TruncatedPrimitivesFailWithTheReaderError) {
  const std::vector<std::pair<const char*, std::function<void(THalvernReader&)>>> readers = {
      {"Char", [](THalvernReader& r) { r.ReadChar(); }},
      {"LongInt", [](THalvernReader& r) { r.ReadLongInt(); }},
      {"Double", [](THalvernReader& r) { r.ReadDouble(); }},
      {"Guid", [](THalvernReader& r) { r.ReadGuid(); }},
      {"Signature", [](THalvernReader& r) { r.ReadSignature("LONG"); }},
      {"Font", [](THalvernReader& r) { r.ReadFont(); }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    // A single byte is shorter than any of these values, so each read must run out and throw.
    auto stream = StreamOf(Hex("01"));
    THalvernStreamReader reader(*stream);
    EXPECT_THROW(read(reader), EHalvernReaderError);
  }
}

// A stream that takes at most `capacity` bytes in all.
class LimitedStream : public THalvernMemoryStream {
 public:
  // Write clips each call to the capacity left, Size subtracted from FCapacity, and reports 0 once
  // full: with 6, a first 4-byte write fits and a second gets only 2.
  explicit LimitedStream(int64_t capacity) : FCapacity(capacity) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, FCapacity - Size()));
    return n > 0 ? THalvernMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t FCapacity;
};

TEST(Streaming, ShortWritesFailWithTheWriterError) {
  // Six bytes take the first LongInt whole but only half of the second, and that short count must
  // raise the writer error.
  LimitedStream stream(6);
  THalvernStreamWriter writer(stream);
  writer.WriteLongInt(1);
  try {
    writer.WriteLongInt(2);
    FAIL() << "no error";
  } catch (const EHalvernWriterError& e) {
    EXPECT_STREQ(e.what(), "Es konnten nicht alle Daten geschrieben werden.");
  }
}

TEST(Streaming, BufferedFlushThatCannotWriteEverythingFails) {
  LimitedStream stream(3);
  THalvernStreamWriter writer(stream, 16);
  writer.WriteLongInt(1);  // only buffered so far
  // FlushBuffer then hands the 4 buffered bytes to a stream that takes 3, and the shortfall throws
  // the stream writer's error.
  EXPECT_THROW(writer.FlushBuffer(), EHalvernStreamWriterError);
}

TEST(Streaming, BufferedWriterProducesTheSameBytesForEveryPieceSize) {
  std::string payload(10000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  // Buffers of 1, 2 and 5 are smaller than the values written and 20000 is larger than the whole
  // payload; every size must give the same bytes.
  for (const int32_t buffer_size : {0, 1, 2, 5, 4096, 20000}) {
    SCOPED_TRACE(buffer_size);
    THalvernMemoryStream memory;
    {
      THalvernStreamWriter writer(memory, buffer_size);
      writer.WriteByte(1);
      writer.WriteUtf8String(payload);
      // Position counts buffered bytes too: 1 byte, a 4-byte count and 10000 bytes of text.
      EXPECT_EQ(writer.Position(), 1 + 4 + 10000);
      writer.WriteLongInt(42);
    }
    // The writer's destruction at the end of the block flushed what it still held, so the stream
    // is complete before it is rewound.
    memory.SetPosition(0);
    THalvernStreamReader reader(memory, buffer_size);
    EXPECT_EQ(reader.ReadByte(), 1);
    EXPECT_EQ(reader.ReadUtf8String(), payload);
    EXPECT_EQ(reader.ReadLongInt(), 42);
    EXPECT_FALSE(reader.CanRead());
  }
}

TEST(Streaming, WriterPositionMovesInsideTheBuffer) {
  THalvernMemoryStream memory;
  {
    THalvernStreamWriter writer(memory, 64);
    writer.WriteLongInt(0);
    writer.WriteLongInt(2);
    writer.SetPosition(0);  // back inside the buffered range: patch the first value
    writer.WriteLongInt(1);
  }
  // The final bytes show that the patch replaced the first value and left the second.
  EXPECT_EQ(TBytes(memory.Memory(), memory.Memory() + memory.Size()),
            Hex("01 00 00 00 02 00 00 00"));
}

TEST(Streaming, ReaderGivesBackWhatItReadAhead) {
  auto stream = StreamOf(Hex("01 02 03 04 05 06 07 08"));
  {
    // With a 4096-byte buffer the reader reads ahead, yet its Position counts only what was
    // consumed, and Available(n) tells whether n more bytes remain: 6 do, 7 do not.
    THalvernStreamReader reader(*stream, 4096);
    EXPECT_EQ(reader.ReadWord(), 0x0201);
    EXPECT_EQ(reader.Position(), 2);
    EXPECT_TRUE(reader.Available(6));
    EXPECT_FALSE(reader.Available(7));
  }
  // Destroying the reader returns the stream to where the consumed bytes end, giving back what it
  // read ahead.
  EXPECT_EQ(stream->Position(), 2);
}

// A writer that reports progress after every write, as the socket writer does.
struct ReportingWriter : THalvernWriter {
  // Each write reports a total of 10 and the count written as done, and claims to have written
  // everything.
  int32_t Write(const void*, int32_t count) override {
    DoProgress(10, count);
    return count;
  }
};

TEST(Streaming, ProgressHandlerCanAbort) {
  ReportingWriter writer;
  int reports = 0;
  // The handler asks to abort on its second report, so the first LongInt goes through and the
  // second throws the abort.
  writer.OnProgress = [&](const void* sender, int64_t size, int64_t done, bool& abort) {
    EXPECT_EQ(sender, &writer);
    EXPECT_EQ(size, 10);
    // done is 4 because each LongInt reaches Write as one 4-byte call.
    EXPECT_EQ(done, 4);
    abort = ++reports == 2;
  };
  writer.WriteLongInt(1);
  try {
    writer.WriteLongInt(2);
    FAIL() << "no abort";
  } catch (const EHalvernStreamAbort& e) {
    EXPECT_STREQ(e.what(), "Datentransfer wurde vorzeitig abgebrochen.");
  }
}

}  // namespace
