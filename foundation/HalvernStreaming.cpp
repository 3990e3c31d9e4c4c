/*
 * Implements the typed encoding on top of the abstract Write and Read. The fixed-size writes end
 * in WriteExactly, which throws when Write takes fewer bytes. The fixed-size reads end in
 * ReadExactly, which checks the read limit before reading and counts the bytes only after a full
 * read. Variable-length values carry a signed 32-bit count first. On reading, ReadBlock,
 * ReadUtf16AsUtf8 or the piece loop of ReadBinary grows storage only as the data arrives. Extended
 * values follow a process-wide format switch, so writer and reader must run with the same setting.
 */
#include "foundation/HalvernStreaming.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernPersistent.h"
#include "foundation/HalvernText.h"

// Numbers go out as a copy of their bytes, so the little-endian wire order holds only on a
// little-endian machine; the build stops on any other.
static_assert(std::endian::native == std::endian::little,
              "the encoding copies numbers in their memory form");
// The x87 path copies the first 10 bytes of a long double, which is only meaningful when long
// double has the 64-bit mantissa of that format.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 extended format");

namespace {

// Atomic so that threads may read the format while another sets it; starts as efBinary64, i.e.
// 8-byte Extended values.
std::atomic<THalvernExtendedFormat> g_extended_format{efBinary64};

// A 64-bit mantissa plus sign and 15-bit exponent, 80 bits in all.
constexpr int kX87Size = 10;
// Texts and blocks whose length comes from the stream are read in pieces of
// at most this many bytes, so that memory grows only with the data that
// actually arrives.
constexpr int32_t kReadPiece = 64 * 1024;
// Texts are converted between UTF-8 and UTF-16 through a buffer of this many
// units on the stack; small, because every thread that reads a text keeps
// the stack it touched.
constexpr int32_t kTextPieceUnits = 1024;

}  // namespace

void HalvernSetExtendedFormat(THalvernExtendedFormat format) {
  g_extended_format = format;
}
THalvernExtendedFormat HalvernExtendedFormat() {
  return g_extended_format;
}
int HalvernExtendedSize() {
  return g_extended_format == efX87 ? kX87Size : 8;
}

// --- THalvernWriter -------------------------------------------------------------

void THalvernWriter::WriteExactly(const void* buffer, int32_t count) {
  // Any shortfall becomes EHalvernWriterError, so a typed write either completes or throws; bytes
  // that Write already took stay in the stream.
  if (Write(buffer, count) != count) throw EHalvernWriterError();
}

// The exception carries the handler's abort out of whatever transfer loop called this, so no
// further piece is sent.
void THalvernWriter::DoProgress(int64_t stream_size, int64_t bytes_transferred) {
  if (!OnProgress) return;
  bool abort = false;
  OnProgress(this, stream_size, bytes_transferred, abort);
  if (abort) throw EHalvernStreamAbort();
}

void THalvernWriter::WriteBoolean(bool value) {
  // One byte, 1 or 0.
  WriteValue<uint8_t>(value ? 1 : 0);
}
void THalvernWriter::WriteChar(char16_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteShortInt(int8_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteByte(uint8_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteSmallInt(int16_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteWord(uint16_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteLongInt(int32_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteLongWord(uint32_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteInt64(int64_t value) {
  WriteValue(value);
}
void THalvernWriter::WriteComp(int64_t value) {
  // The same 8-byte encoding as WriteInt64.
  WriteValue(value);
}
void THalvernWriter::WriteCurrency(TCurrency value) {
  // The scaled 64-bit integer goes out, e.g. 1.5 as 15000.
  WriteValue(value.TenThousandths);
}
void THalvernWriter::WriteSingle(float value) {
  WriteValue(value);
}
void THalvernWriter::WriteDouble(double value) {
  WriteValue(value);
}
void THalvernWriter::WriteDateTime(TDateTime value) {
  WriteValue(value);
}

void THalvernWriter::WriteExtended(long double value) {
  // In binary64 mode the value is narrowed to double, losing the extra precision and range;
  // ReadExtended widens it back.
  if (HalvernExtendedFormat() == efBinary64) {
    WriteValue(static_cast<double>(value));
    return;
  }
  // Zeroed so the buffer is fully defined; only the first 10 bytes are sent.
  uint8_t bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, sizeof value);
  WriteExactly(bytes, kX87Size);  // the rest of a long double is padding
}

void THalvernWriter::WriteGuid(const TGUID& value) {
  // ReadGuid takes exactly 16 bytes back and rebuilds the value with TGUID::FromBytes.
  const auto bytes = value.ToBytes();
  WriteExactly(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void THalvernWriter::WriteString(std::string_view value) {
  // A text never has more UTF-16 units than UTF-8 bytes, so a short one fits
  // the buffer on the stack; a long one is converted as a whole.
  if (value.size() > static_cast<size_t>(kTextPieceUnits)) {
    WriteString(Utf8ToUtf16(value));
    return;
  }
  char16_t units[kTextPieceUnits];
  // Utf8ToUtf16Into returns the number of units it stored, which becomes the view's length; the
  // UTF-16 overload then writes count and units.
  WriteString(std::u16string_view(units, Utf8ToUtf16Into(value, units)));
}

void THalvernWriter::WriteString(std::u16string_view value) {
  // The count is in UTF-16 units, not bytes, so the payload is count * 2 bytes; e.g. "hé" gives
  // count 2 followed by 4 bytes.
  const auto count = static_cast<int32_t>(value.size());
  WriteLongInt(count);
  // An empty text is just the 4-byte count 0.
  if (count > 0) WriteExactly(value.data(), count * 2);
}

void THalvernWriter::WriteUtf8String(std::string_view value) {
  // Here the count is in bytes and the text is sent unconverted.
  const auto count = static_cast<int32_t>(value.size());
  WriteLongInt(count);
  if (count > 0) WriteExactly(value.data(), count);
}

void THalvernWriter::WriteAnsiString(std::string_view value) {
  // Framed like WriteUtf8String, so the count is the byte length of the converted text, not of the
  // UTF-8 input.
  WriteUtf8String(Utf8ToAnsi(value));
}

void THalvernWriter::WriteSignature(std::string_view signature) {
  // No length goes out, so the reader must know the signature's size in advance; an empty
  // signature writes nothing.
  if (!signature.empty()) WriteExactly(signature.data(), static_cast<int32_t>(signature.size()));
}

void THalvernWriter::WriteStrings(const TStringList& value) {
  // The list becomes one text with CR LF after each line, sent as a single UTF-16 String.
  WriteString(StringListText(value));
}

void THalvernWriter::WriteBinary(const TMemoryStream* stream) {
  // A null stream is encoded exactly like an empty one, so the reader cannot tell them apart.
  if (stream == nullptr) {
    WriteLongInt(0);
    return;
  }
  // Size() is called through a const_cast because it needs a non-const stream.
  WriteBinary(stream->Memory(), static_cast<int32_t>(const_cast<TMemoryStream*>(stream)->Size()));
}

void THalvernWriter::WriteBinary(const void* buffer, int32_t size) {
  WriteLongInt(size);
  // A size of 0 or below writes only the count.
  if (size > 0) WriteExactly(buffer, size);
}

void THalvernWriter::WriteGraphic(const TGraphic* graphic) {
  // Null and empty images both encode as size 0, which ReadGraphicInto treats as no image.
  if (graphic == nullptr || graphic->Empty()) {
    WriteLongInt(0);
    return;
  }
  WriteBinary(graphic->Data().data(), static_cast<int32_t>(graphic->Data().size()));
}

void THalvernWriter::WriteColor(TColor value) {
  WriteLongInt(value);
}

void THalvernWriter::WriteBrush(const TBrush& value) {
  // The field order must match ReadBrush: color, then style.
  WriteColor(value.Color);
  WriteByte(value.Style);
}

void THalvernWriter::WritePen(const TPen& value) {
  // Color, mode, style, width: the order ReadPen expects.
  WriteColor(value.Color);
  WriteByte(value.Mode);
  WriteByte(value.Style);
  WriteLongInt(value.Width);
}

void THalvernWriter::WriteFont(const TFont& value) {
  // Name as UTF-16 String, then color, size and style, matching ReadFont.
  WriteString(value.Name);
  WriteColor(value.Color);
  WriteLongInt(value.Size);
  WriteByte(value.Style);
}

void THalvernWriter::WriteObject(THalvernPersistent* object) {
  // The object writer exists only for this call and writes through this writer.
  THalvernObjectWriter object_writer(*this);
  object_writer.WriteObject(object);
}

void THalvernWriter::WriteObjectProperties(THalvernPersistent* object) {
  THalvernObjectWriter object_writer(*this);
  object_writer.WriteObjectProperties(object);
}

// --- THalvernReader -------------------------------------------------------------

void THalvernReader::SetReadLimit(int64_t max_bytes) {
  // Resetting the counter makes the bound apply to reads from this point on, not to bytes already
  // read.
  FReadLimit = max_bytes;
  FLimitedBytesRead = 0;
}

int64_t THalvernReader::ReadRoom() const {
  // E.g. limit 100 with 30 bytes read gives 70; a negative limit gives -1.
  return FReadLimit < 0 ? -1 : FReadLimit - FLimitedBytesRead;
}

void THalvernReader::CountRead(int64_t count) {
  // Counts whether or not a limit is set; SetReadLimit restarts it.
  FLimitedBytesRead += count;
}

void THalvernReader::CheckReadLimit(int64_t count) const {
  const int64_t room = ReadRoom();
  // A room of 0 rejects any positive count, while a count of 0 always passes.
  if (room >= 0 && count > room) throw EHalvernReadLimitError(ReadLimit());
}

void THalvernReader::ReadExactly(void* buffer, int32_t count) {
  // Checked before Read so that an over-limit request consumes nothing; counted only after a full
  // read, so a short read throws without counting.
  CheckReadLimit(count);
  if (Read(buffer, count) != count) throw EHalvernReaderError();
  CountRead(count);
}

void THalvernReader::DoProgress(int64_t stream_size, int64_t bytes_transferred) {
  if (!OnProgress) return;
  bool abort = false;
  OnProgress(this, stream_size, bytes_transferred, abort);
  if (abort) throw EHalvernStreamAbort();
}

// The byte total is checked once up front, e.g. 100000 char16_t units as 200000 bytes; then out
// grows by at most kReadPiece bytes per step (32768 units for char16_t), so a false count fails at
// the first short read, having allocated at most one piece beyond the data.
template <class Container>
void THalvernReader::ReadBlock(Container& out, int64_t element_count) {
  using Element = typename Container::value_type;
  constexpr int64_t kPieceElements = kReadPiece / sizeof(Element);
  CheckReadLimit(element_count * static_cast<int64_t>(sizeof(Element)));
  // Cleared first so that a reused container ends up holding exactly element_count elements.
  out.clear();
  while (static_cast<int64_t>(out.size()) < element_count) {
    const int64_t piece =
        std::min(element_count - static_cast<int64_t>(out.size()), kPieceElements);
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(piece));
    ReadExactly(out.data() + start, static_cast<int32_t>(piece * sizeof(Element)));
  }
}

bool THalvernReader::ReadBoolean() {
  return ReadValue<uint8_t>() != 0;
}
char16_t THalvernReader::ReadChar() {
  return ReadValue<char16_t>();
}
int8_t THalvernReader::ReadShortInt() {
  return ReadValue<int8_t>();
}
uint8_t THalvernReader::ReadByte() {
  return ReadValue<uint8_t>();
}
int16_t THalvernReader::ReadSmallInt() {
  return ReadValue<int16_t>();
}
uint16_t THalvernReader::ReadWord() {
  return ReadValue<uint16_t>();
}
int32_t THalvernReader::ReadLongInt() {
  return ReadValue<int32_t>();
}
uint32_t THalvernReader::ReadLongWord() {
  return ReadValue<uint32_t>();
}
int64_t THalvernReader::ReadInt64() {
  return ReadValue<int64_t>();
}
int64_t THalvernReader::ReadComp() {
  // The same 8-byte encoding as ReadInt64.
  return ReadValue<int64_t>();
}
TCurrency THalvernReader::ReadCurrency() {
  return TCurrency{ReadValue<int64_t>()};
}
float THalvernReader::ReadSingle() {
  return ReadValue<float>();
}
double THalvernReader::ReadDouble() {
  return ReadValue<double>();
}
TDateTime THalvernReader::ReadDateTime() {
  return ReadValue<double>();
}

long double THalvernReader::ReadExtended() {
  // Must match the writer's setting; a mismatch reads 8 instead of 10 bytes or the other way,
  // which shifts every later value.
  if (HalvernExtendedFormat() == efBinary64) return ReadValue<double>();
  // Zeroed so that the padding past the 10 bytes read is defined when the whole long double is
  // copied.
  uint8_t bytes[sizeof(long double)] = {};
  ReadExactly(bytes, kX87Size);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

TGUID THalvernReader::ReadGuid() {
  uint8_t bytes[16];
  ReadExactly(bytes, sizeof bytes);
  return TGUID::FromBytes(bytes);
}

std::u16string THalvernReader::ReadStringUtf16() {
  // A count of 0 or below gives an empty text without reading further.
  const int32_t count = ReadLongInt();
  std::u16string units;
  if (count > 0) ReadBlock(units, count);
  return units;
}

std::string THalvernReader::ReadString() {
  // A negative count reaches ReadUtf16AsUtf8, which returns an empty text for it.
  return ReadUtf16AsUtf8(ReadLongInt());
}

std::string THalvernReader::ReadString(int32_t max_units) {
  const int32_t count = ReadLongInt();
  // Compared with the unit count before anything else; the error reports the bound in bytes, two
  // per unit, e.g. 256 units as 512.
  if (count > max_units) throw EHalvernReadLimitError(int64_t{max_units} * 2);
  return ReadUtf16AsUtf8(count);
}

std::string THalvernReader::ReadUtf16AsUtf8(int32_t count) {
  std::string text;
  if (count <= 0) return text;
  // The limit is in bytes, two per unit, and is checked before reading, so the whole text either
  // fits or fails up front.
  CheckReadLimit(int64_t{count} * 2);
  // Room for a byte per unit and a sixteenth more, for letters beyond ASCII,
  // which take two or three bytes; a text with many of them grows once more.
  // Bounded like the pieces of a block, so that a count far larger than the
  // data that follows costs no more room than one piece.
  const int64_t room = std::min<int64_t>(count, kReadPiece);
  // E.g. count 1000 reserves 1000 + 62 = 1062 bytes; count 1000000 is capped at 65536 + 4096 =
  // 69632.
  text.reserve(static_cast<size_t>(room + room / 16));
  char16_t units[kTextPieceUnits];
  // A high surrogate that ends a piece may pair with the first unit of the
  // next one: it waits at the front of the buffer, so the pair becomes one
  // character as it would in the whole text.
  int32_t waiting = 0;
  for (int32_t left = count; left > 0;) {
    // With a unit waiting, the piece leaves one slot for it, e.g. 1023 new units after a carried
    // surrogate.
    const int32_t piece = std::min(left, kTextPieceUnits - waiting);
    ReadExactly(units + waiting, piece * 2);
    left -= piece;
    int32_t ready = waiting + piece;
    // Held back only when more units follow; a high surrogate that ends the whole text is
    // converted as it stands.
    waiting = left > 0 && IsHighSurrogate(units[ready - 1]) ? 1 : 0;
    ready -= waiting;
    AppendUtf16AsUtf8(text, std::u16string_view(units, static_cast<size_t>(ready)));
    // After ready -= waiting, units[ready] is the held surrogate; moving it to the front makes the
    // next read land right after it.
    if (waiting > 0) units[0] = units[ready];
  }
  return text;
}

std::string THalvernReader::ReadUtf8String() {
  const int32_t count = ReadLongInt();
  std::string bytes;
  // The count is in bytes; the limit check and the growth by pieces come from ReadBlock.
  if (count > 0) ReadBlock(bytes, count);
  return bytes;
}

std::string THalvernReader::ReadAnsiString() {
  // Read as raw bytes, then converted, so the returned length can exceed the count read.
  return AnsiToUtf8(ReadUtf8String());
}

bool THalvernReader::ReadSignature(std::string_view signature) {
  // An empty signature reads nothing and always matches, mirroring WriteSignature.
  if (signature.empty()) return true;
  std::string bytes(signature.size(), '\0');
  ReadExactly(bytes.data(), static_cast<int32_t>(bytes.size()));
  // A mismatch is returned, not thrown; the bytes are consumed either way.
  return bytes == signature;
}

void THalvernReader::ReadStrings(TStringList& value) {
  // The CR LF that WriteStrings puts after each line makes no extra empty line when split.
  value = StringListFromText(ReadString());
}

std::unique_ptr<THalvernMemoryStream> THalvernReader::ReadBinary() {
  const int32_t size = ReadLongInt();
  // A negative size passes this check and the loop below never runs, giving an empty stream.
  CheckReadLimit(size);
  auto stream = std::make_unique<THalvernMemoryStream>();
  // Grown piece by piece so that a size larger than the data does not allocate first.
  for (int32_t done = 0; done < size;) {
    const int32_t piece = std::min(size - done, kReadPiece);
    // The stream grows before each piece so that Memory() + done has room for piece bytes;
    // Memory() is taken anew after each SetSize.
    stream->SetSize(done + piece);
    ReadExactly(stream->Memory() + done, piece);
    done += piece;
  }
  return stream;
}

bool THalvernReader::ReadGraphicInto(TGraphic& graphic) {
  const int32_t size = ReadLongInt();
  // Size 0 or below returns before the image is touched.
  if (size <= 0) return false;
  std::vector<uint8_t> bytes;
  ReadBlock(bytes, size);
  graphic.SetData(std::move(bytes));
  return true;
}

TColor THalvernReader::ReadColor() {
  return ReadLongInt();
}

TBrush THalvernReader::ReadBrush() {
  TBrush brush;
  brush.Color = ReadColor();
  brush.Style = ReadByte();
  return brush;
}

TPen THalvernReader::ReadPen() {
  TPen pen;
  pen.Color = ReadColor();
  pen.Mode = ReadByte();
  pen.Style = ReadByte();
  pen.Width = ReadLongInt();
  return pen;
}

TFont THalvernReader::ReadFont() {
  TFont font;
  font.Name = ReadString();
  font.Color = ReadColor();
  font.Size = ReadLongInt();
  font.Style = ReadByte();
  return font;
}

std::unique_ptr<THalvernPersistent> THalvernReader::ReadObject() {
  THalvernObjectReader object_reader(*this);
  THalvernPersistent* root = object_reader.ReadObject();
  // Finish is given the root before the unique_ptr takes it over.
  object_reader.Finish(root);
  return std::unique_ptr<THalvernPersistent>(root);
}

void THalvernReader::ReadObjectProperties(THalvernPersistent& object) {
  THalvernObjectReader object_reader(*this);
  object_reader.ReadObjectProperties(object);
  // Unlike ReadObject, no root is passed to Finish here.
  object_reader.Finish(nullptr);
}

std::unique_ptr<THalvernPersistent> THalvernReader::ReadObjectProperties(
    const THalvernClass& object_class) {
  THalvernObjectReader object_reader(*this);
  auto object = object_reader.ReadObjectProperties(object_class);
  object_reader.Finish(nullptr);
  return object;
}
