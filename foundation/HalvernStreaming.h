// THalvernWriter and THalvernReader: the typed operations of the binary
// encoding, on top of one abstract Write or Read of raw bytes.
//
// There is no framing, tag or version at this level: a stream is a plain
// concatenation of encoded values, and writer and reader call the same
// operations in the same order. Numbers are little-endian in the width of
// their type; strings are a signed 32-bit count of UTF-16 code units followed
// by the units.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/HalvernCurrency.h"
#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGraphics.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernStringList.h"

class TMemoryStream;
class THalvernMemoryStream;
class THalvernPersistent;
struct THalvernClass;

// Width of Extended values: 8 bytes (binary64) in the gateway, the 10-byte
// x87 format in the configuration program. Each program sets it once at start.
enum THalvernExtendedFormat { efBinary64, efX87 };
void HalvernSetExtendedFormat(THalvernExtendedFormat format);
THalvernExtendedFormat HalvernExtendedFormat();
int HalvernExtendedSize();

// Reports the progress of a transfer that moves data in pieces; a handler
// that sets `abort` stops it with EHalvernStreamAbort.
using THalvernStreamProgressEvent = std::function<void(const void* sender, int64_t stream_size,
                                                       int64_t bytes_transferred, bool& abort)>;

class THalvernWriter {
 public:
  THalvernWriter() = default;
  THalvernWriter(const THalvernWriter&) = delete;
  THalvernWriter& operator=(const THalvernWriter&) = delete;
  virtual ~THalvernWriter() = default;

  THalvernStreamProgressEvent OnProgress;

  virtual void FlushBuffer() {}
  // Writes raw bytes; returns the number written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;

  // Every typed write fails with EHalvernWriterError when Write takes fewer bytes.
  void WriteBoolean(bool value);
  void WriteChar(char16_t value);
  void WriteShortInt(int8_t value);
  void WriteByte(uint8_t value);
  void WriteSmallInt(int16_t value);
  void WriteWord(uint16_t value);
  void WriteLongInt(int32_t value);
  void WriteLongWord(uint32_t value);
  void WriteInt64(int64_t value);
  void WriteComp(int64_t value);
  void WriteCurrency(TCurrency value);
  void WriteSingle(float value);
  void WriteDouble(double value);
  void WriteExtended(long double value);
  void WriteDateTime(TDateTime value);
  void WriteGuid(const TGUID& value);
  // The text given as UTF-8 goes out as UTF-16 code units.
  void WriteString(std::string_view value);
  void WriteString(std::u16string_view value);
  void WriteUtf8String(std::string_view value);
  // The text given as UTF-8 goes out in Windows-1252.
  void WriteAnsiString(std::string_view value);
  // The signature's bytes, without a length.
  void WriteSignature(std::string_view signature);
  void WriteStrings(const TStringList& value);
  // A signed 32-bit size, then the bytes; no stream is size 0.
  void WriteBinary(const TMemoryStream* stream);
  void WriteBinary(const void* buffer, int32_t size);
  // The image's file bytes as Binary; no image is size 0.
  void WriteGraphic(const TGraphic* graphic);
  void WriteColor(TColor value);
  void WriteBrush(const TBrush& value);
  void WritePen(const TPen& value);
  void WriteFont(const TFont& value);

  // An object graph: identifier, class name, fields. This call has its own
  // object writer, so back-references reach only within the one call.
  virtual void WriteObject(THalvernPersistent* object);
  // The object's fields alone. Fails with EHalvernPersistentError
  // "Objektinstanz darf nicht NIL sein." for no object.
  virtual void WriteObjectProperties(THalvernPersistent* object);

 protected:
  void WriteExactly(const void* buffer, int32_t count);
  template <class T>
  void WriteValue(T value) {
    WriteExactly(&value, sizeof value);
  }
  // Calls OnProgress; fails with EHalvernStreamAbort when the handler asks to stop.
  void DoProgress(int64_t stream_size, int64_t bytes_transferred);
};

class THalvernReader {
 public:
  THalvernReader() = default;
  THalvernReader(const THalvernReader&) = delete;
  THalvernReader& operator=(const THalvernReader&) = delete;
  virtual ~THalvernReader() = default;

  THalvernStreamProgressEvent OnProgress;

  virtual bool CanRead() = 0;
  virtual void FlushBuffer() {}
  // Reads raw bytes; returns the number read.
  virtual int32_t Read(void* buffer, int32_t count) = 0;

  // Bounds what the typed reads may take from now on, so that a peer cannot
  // make the reader hold more than `max_bytes` (counted as the bytes read):
  // a read that would pass the bound raises EHalvernReadLimitError before it
  // reads or makes room, however large the count it was given. Negative: no
  // bound (the default).
  void SetReadLimit(int64_t max_bytes);
  // The bound set last; negative for none.
  virtual int64_t ReadLimit() const { return FReadLimit; }

  // Every typed read fails with EHalvernReaderError when Read delivers fewer bytes.
  bool ReadBoolean();  // any non-zero byte is True
  char16_t ReadChar();
  int8_t ReadShortInt();
  uint8_t ReadByte();
  int16_t ReadSmallInt();
  uint16_t ReadWord();
  int32_t ReadLongInt();
  uint32_t ReadLongWord();
  int64_t ReadInt64();
  int64_t ReadComp();
  TCurrency ReadCurrency();
  float ReadSingle();
  double ReadDouble();
  long double ReadExtended();
  TDateTime ReadDateTime();
  TGUID ReadGuid();
  // A negative count gives the empty string. Long texts are read in bounded
  // pieces, so a count larger than the stream can deliver fails without
  // allocating for it first.
  std::string ReadString();
  // As ReadString, but a count above `max_units` raises EHalvernReadLimitError
  // before any unit is read.
  std::string ReadString(int32_t max_units);
  std::u16string ReadStringUtf16();
  std::string ReadUtf8String();
  std::string ReadAnsiString();  // converted to UTF-8
  // Reads as many bytes as the signature has and tells whether they are equal.
  bool ReadSignature(std::string_view signature);
  // Replaces the list's content with the lines of one String.
  void ReadStrings(TStringList& value);
  // A new memory stream of the size read, positioned at 0.
  std::unique_ptr<THalvernMemoryStream> ReadBinary();
  // Nothing for size 0, otherwise a new image of class G.
  template <class G>
  std::unique_ptr<G> ReadGraphic() {
    auto graphic = std::make_unique<G>();
    if (!ReadGraphicInto(*graphic)) return nullptr;
    return graphic;
  }
  // Fills the image from a Binary; false (image untouched) for size 0.
  bool ReadGraphicInto(TGraphic& graphic);
  TColor ReadColor();
  TBrush ReadBrush();
  TPen ReadPen();
  TFont ReadFont();

  // A whole object graph, owned by the caller; this call has its own object
  // reader. Every object that the graph creates must end up with one owner
  // (see THalvernObjectReader).
  std::unique_ptr<THalvernPersistent> ReadObject();
  // Reads fields into an existing object.
  void ReadObjectProperties(THalvernPersistent& object);
  // Constructs an object of the class, then reads its fields.
  std::unique_ptr<THalvernPersistent> ReadObjectProperties(const THalvernClass& object_class);

 protected:
  void ReadExactly(void* buffer, int32_t count);
  template <class T>
  T ReadValue() {
    T value;
    ReadExactly(&value, sizeof value);
    return value;
  }
  // Reads a block of `size` bytes into `out` in bounded pieces.
  template <class Container>
  void ReadBlock(Container& out, int64_t element_count);
  // Reads `count` UTF-16 units and gives their UTF-8 form, converted piece by
  // piece as the units arrive, so that the text is held only once.
  std::string ReadUtf16AsUtf8(int32_t count);
  void DoProgress(int64_t stream_size, int64_t bytes_transferred);

  // The bytes the typed reads may still take; negative without a bound. A
  // reader that reads through another one (THalvernObjectReader) shares that
  // one's bound, so that an object read inside a bounded read is bounded too.
  virtual int64_t ReadRoom() const;
  virtual void CountRead(int64_t count);

 private:
  friend class THalvernObjectReader;
  // Raises EHalvernReadLimitError when `count` more bytes would pass the limit.
  void CheckReadLimit(int64_t count) const;

  int64_t FReadLimit = -1;
  int64_t FLimitedBytesRead = 0;  // since SetReadLimit
};
