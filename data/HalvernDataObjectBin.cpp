/*
 * Implements the binary form of the data object writer and reader over a stream, through the
 * buffered helpers FWriter and FReader. Tags are ignored and values are written one after the
 * other in call order, so a reader must call the same methods in the same order as the writer did.
 * An object reference is a presence boolean, then the public class name and GUID; a full object
 * adds its properties after that. A list writes its GUID and, when recursive, its properties, a
 * count and its items. Reading mirrors this layout: objects are found or created through
 * ObtainObject, counts are checked for negative values, and matrices are read in bounded pieces.
 */
#include "data/HalvernDataObjectBin.h"

#include <algorithm>

#include "data/HalvernDataList.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernObjectStreaming.h"

namespace {
// Cells and values read from a stream arrive in pieces of this many, so that
// a forged count costs no more memory than the stream really delivers.
constexpr int32_t kReadPiece = 65536;
}  // namespace

// --- writer ------------------------------------------------------------------------

THalvernDataObjectBinWriter::THalvernDataObjectBinWriter(THalvernDataStorage* storage,
                                                         TStream& stream, bool recursive)
    : THalvernDataObjectWriter(storage, recursive), FWriter(stream, 4096) {}

void THalvernDataObjectBinWriter::WriteBoolean(const char*, bool value) {
  FWriter.WriteBoolean(value);
}
void THalvernDataObjectBinWriter::WriteByte(const char*, uint8_t value) {
  FWriter.WriteByte(value);
}
void THalvernDataObjectBinWriter::WriteComp(const char*, int64_t value) {
  FWriter.WriteComp(value);
}
void THalvernDataObjectBinWriter::WriteCurrency(const char*, TCurrency value) {
  FWriter.WriteCurrency(value);
}
void THalvernDataObjectBinWriter::WriteDateTime(const char*, TDateTime value) {
  FWriter.WriteDateTime(value);
}
// Date, time and date-time all use the same DateTime encoding, so the stream itself does not tell
// them apart.
void THalvernDataObjectBinWriter::WriteDate(const char*, TDateTime value) {
  FWriter.WriteDateTime(value);
}

// The list GUID is written even when not recursive. A non-recursive writer stops right after it,
// so the reader must also be non-recursive, or it would read the following value as the list's
// properties.
void THalvernDataObjectBinWriter::WriteDataList(const char*, const THalvernDataList& list) {
  FWriter.WriteGuid(list.ID());
  if (!Recursive()) return;
  // WriteProperties is not a const method, hence the const_cast on a list passed by const
  // reference.
  const_cast<THalvernDataList&>(list).WriteProperties(*this);
  // A signed 32-bit count; the reader's ReadCount rejects a negative one.
  FWriter.WriteLongInt(list.Count());
  for (THalvernDataObject* item : list.Items()) {
    // Owning lists write each item in full. Non-owning lists write only the reference, so those
    // items get their properties from wherever they are written in full.
    if (list.ItemOwner()) {
      WriteDataObject("Item", item);
    } else {
      WriteDataObjectRef("Item", item);
    }
  }
}

void THalvernDataObjectBinWriter::WriteDataObject(const char* tag, THalvernDataObject* object) {
  // A full object has the same leading bytes as a reference, then its properties; a null object is
  // a single false boolean with nothing after it.
  WriteDataObjectRef(tag, object);
  if (object != nullptr) object->WriteProperties(*this);
}

void THalvernDataObjectBinWriter::WriteDataObjectRef(const char*,
                                                     const THalvernDataObject* object) {
  // The presence flag comes first: on false the reader returns nullptr and reads nothing more for
  // this value.
  FWriter.WriteBoolean(object != nullptr);
  if (object == nullptr) return;
  // The public class name is written because the reader looks the class up under that name in the
  // class registry.
  FWriter.WriteString(object->GetPublicClassName());
  FWriter.WriteGuid(object->ID());
}

void THalvernDataObjectBinWriter::WriteDouble(const char*, double value) {
  FWriter.WriteDouble(value);
}
void THalvernDataObjectBinWriter::WriteExtended(const char*, long double value) {
  FWriter.WriteExtended(value);
}
void THalvernDataObjectBinWriter::WriteGuid(const char*, const TGUID& value) {
  FWriter.WriteGuid(value);
}
void THalvernDataObjectBinWriter::WriteInt64(const char*, int64_t value) {
  FWriter.WriteInt64(value);
}

void THalvernDataObjectBinWriter::WriteIntegerArray(const char*,
                                                    const THalvernIntegerArray& value) {
  // The count prefix is followed by one 32-bit integer per value; ReadIntegerArray reads the
  // prefix back through ReadCount.
  FWriter.WriteLongInt(static_cast<int32_t>(value.Values.size()));
  for (int32_t item : value.Values) FWriter.WriteLongInt(item);
}

void THalvernDataObjectBinWriter::WriteLongInt(const char*, int32_t value) {
  FWriter.WriteLongInt(value);
}
void THalvernDataObjectBinWriter::WriteLongWord(const char*, uint32_t value) {
  FWriter.WriteLongWord(value);
}
void THalvernDataObjectBinWriter::WriteShortInt(const char*, int8_t value) {
  FWriter.WriteShortInt(value);
}

void THalvernDataObjectBinWriter::WriteLongWordMatrix(const char*,
                                                      const THalvernLongWordMatrix& value) {
  // Both dimensions are unsigned 32-bit values; the reader multiplies them in 64 bits.
  FWriter.WriteLongWord(value.Rows());
  FWriter.WriteLongWord(value.Columns());
  // One signed byte per cell: the exchanged format (see THalvernLongWordMatrix).
  for (uint32_t cell : value.Cells()) FWriter.WriteShortInt(static_cast<int8_t>(cell));
}

void THalvernDataObjectBinWriter::WriteSingle(const char*, float value) {
  FWriter.WriteSingle(value);
}
void THalvernDataObjectBinWriter::WriteSmallInt(const char*, int16_t value) {
  FWriter.WriteSmallInt(value);
}
void THalvernDataObjectBinWriter::WriteString(const char*, const std::string& value) {
  FWriter.WriteString(value);
}

void THalvernDataObjectBinWriter::WriteStringArray(const char*, const TStringList& value) {
  // Same layout as the integer array: a count, then each string.
  FWriter.WriteLongInt(static_cast<int32_t>(value.size()));
  for (const std::string& item : value) FWriter.WriteString(item);
}

void THalvernDataObjectBinWriter::WriteTime(const char*, TDateTime value) {
  FWriter.WriteDateTime(value);
}
void THalvernDataObjectBinWriter::WriteTimeSpan(const char*, int64_t value) {
  FWriter.WriteInt64(value);
}
void THalvernDataObjectBinWriter::WriteWord(const char*, uint16_t value) {
  FWriter.WriteWord(value);
}

void THalvernDataObjectBinWriter::WriteVclBrush(const char*, const TBrush& value) {
  FWriter.WriteBrush(value);
}
void THalvernDataObjectBinWriter::WriteVclColor(const char*, TColor value) {
  FWriter.WriteColor(value);
}
void THalvernDataObjectBinWriter::WriteVclFont(const char*, const TFont& value) {
  FWriter.WriteFont(value);
}
void THalvernDataObjectBinWriter::WriteVclGraphic(const char*, const TGraphic* value) {
  FWriter.WriteGraphic(value);
}
void THalvernDataObjectBinWriter::WriteVclPen(const char*, const TPen& value) {
  FWriter.WritePen(value);
}

// --- reader ------------------------------------------------------------------------

THalvernDataObjectBinReader::THalvernDataObjectBinReader(THalvernDataStorage* storage,
                                                         TStream& stream, bool recursive)
    : THalvernDataObjectReader(storage, recursive), FReader(stream, 4096) {}

// A negative count is rejected before it can become a loop bound or a reserve size; zero gives an
// empty result.
int32_t THalvernDataObjectBinReader::ReadCount() {
  const int32_t count = FReader.ReadLongInt();
  if (count < 0) throw EHalvernDataObjectReaderError(kHalvernNotAllDataRead);
  return count;
}

bool THalvernDataObjectBinReader::ReadBoolean(const char*) {
  return FReader.ReadBoolean();
}
uint8_t THalvernDataObjectBinReader::ReadByte(const char*) {
  return FReader.ReadByte();
}
int64_t THalvernDataObjectBinReader::ReadComp(const char*) {
  return FReader.ReadComp();
}
TCurrency THalvernDataObjectBinReader::ReadCurrency(const char*) {
  return FReader.ReadCurrency();
}

THalvernDataList& THalvernDataObjectBinReader::ReadDataList(const char*, THalvernDataList& list) {
  // The GUID is taken before the Recursive check, matching the writer, which writes it in both
  // cases. TakeListID rejects a GUID held by another object of the storage.
  TakeListID(list, FReader.ReadGuid());
  if (!Recursive()) return list;
  // ClearLoaded runs only in substitute mode; in overwrite mode the list keeps what it already had
  // before AddLoaded takes the items read here.
  if (Mode() == dormSubstitute) list.ClearLoaded();
  list.ReadProperties(*this);
  const int32_t count = ReadCount();
  for (int32_t index = 0; index < count; ++index) {
    // This must make the same ItemOwner choice as WriteDataList did, or the item layout is
    // misread.
    THalvernDataObject* item =
        list.ItemOwner() ? ReadDataObject("Item", nullptr) : ReadDataObjectRef("Item");
    // An item written as null (false presence flag) reaches AddLoaded as nullptr.
    list.AddLoaded(item);
  }
  return list;
}

THalvernDataObject* THalvernDataObjectBinReader::ReadDataObject(const char* tag,
                                                                THalvernDataObject* object) {
  THalvernDataObject* result = ReadDataObjectRef(tag);
  // When the stream has no object, the caller's object comes back unchanged and is not freed.
  if (result == nullptr) return object;
  // Going through ReadObjectProperties puts the read under the depth and re-entry guard, so a
  // stream that nests an object inside itself, or nests too deeply, fails.
  ReadObjectProperties(*result);
  return result;
}

THalvernDataObject* THalvernDataObjectBinReader::ReadDataObjectRef(const char*) {
  if (!FReader.ReadBoolean()) return nullptr;
  const std::string class_name = FReader.ReadString();
  const TGUID id = FReader.ReadGuid();
  // ObtainObject checks the class name against the registry and against any existing object with
  // this GUID.
  return ObtainObject(class_name, id);
}

TDateTime THalvernDataObjectBinReader::ReadDate(const char*) {
  return FReader.ReadDateTime();
}
TDateTime THalvernDataObjectBinReader::ReadDateTime(const char*) {
  return FReader.ReadDateTime();
}
double THalvernDataObjectBinReader::ReadDouble(const char*) {
  return FReader.ReadDouble();
}
long double THalvernDataObjectBinReader::ReadExtended(const char*) {
  return FReader.ReadExtended();
}
TGUID THalvernDataObjectBinReader::ReadGuid(const char*) {
  return FReader.ReadGuid();
}
int64_t THalvernDataObjectBinReader::ReadInt64(const char*) {
  return FReader.ReadInt64();
}

THalvernIntegerArray THalvernDataObjectBinReader::ReadIntegerArray(const char*) {
  const int32_t count = ReadCount();
  THalvernIntegerArray result;
  // The reservation is capped at kReadPiece. A forged count of 2,000,000,000 reserves only 65,536
  // slots, and the vector then grows only with values actually read.
  result.Values.reserve(static_cast<size_t>(std::min(count, kReadPiece)));
  for (int32_t index = 0; index < count; ++index) result.Values.push_back(FReader.ReadLongInt());
  return result;
}

int32_t THalvernDataObjectBinReader::ReadLongInt(const char*) {
  return FReader.ReadLongInt();
}
uint32_t THalvernDataObjectBinReader::ReadLongWord(const char*) {
  return FReader.ReadLongWord();
}
int8_t THalvernDataObjectBinReader::ReadShortInt(const char*) {
  return FReader.ReadShortInt();
}

THalvernLongWordMatrix THalvernDataObjectBinReader::ReadLongWordMatrix(const char*) {
  const uint32_t rows = FReader.ReadLongWord();
  const uint32_t columns = FReader.ReadLongWord();
  // The product is computed in 64 bits, so two large 32-bit dimensions cannot wrap. For example,
  // 70000 × 70000 = 4,900,000,000, which exceeds the 32-bit range.
  const uint64_t cells = uint64_t{rows} * columns;
  std::vector<uint32_t> values;
  std::vector<int8_t> piece;
  for (uint64_t done = 0; done < cells;) {
    // Each piece holds at most kReadPiece cells. For example, 100 × 1000 = 100,000 cells are read
    // as 65,536 and then 34,464.
    const auto count = static_cast<int32_t>(std::min<uint64_t>(cells - done, kReadPiece));
    piece.resize(static_cast<size_t>(count));
    // A short read throws rather than returning a matrix with missing cells.
    if (FReader.Read(piece.data(), count) != count) {
      throw EHalvernDataObjectReaderError(kHalvernNotAllDataRead);
    }
    // Sign-extended: the byte was cut from the cell when it was written.
    for (int8_t cell : piece) values.push_back(static_cast<uint32_t>(int32_t{cell}));
    done += static_cast<uint64_t>(count);
  }
  THalvernLongWordMatrix result;
  result.Assign(rows, columns, std::move(values));
  return result;
}

float THalvernDataObjectBinReader::ReadSingle(const char*) {
  return FReader.ReadSingle();
}
int16_t THalvernDataObjectBinReader::ReadSmallInt(const char*) {
  return FReader.ReadSmallInt();
}
std::string THalvernDataObjectBinReader::ReadString(const char*) {
  return FReader.ReadString();
}

TStringList THalvernDataObjectBinReader::ReadStringArray(const char*) {
  const int32_t count = ReadCount();
  TStringList result;
  // Unlike the integer array, nothing is reserved here; the list grows by one string per read.
  for (int32_t index = 0; index < count; ++index) result.push_back(FReader.ReadString());
  return result;
}

TDateTime THalvernDataObjectBinReader::ReadTime(const char*) {
  return FReader.ReadDateTime();
}
int64_t THalvernDataObjectBinReader::ReadTimeSpan(const char*) {
  return FReader.ReadInt64();
}
uint16_t THalvernDataObjectBinReader::ReadWord(const char*) {
  return FReader.ReadWord();
}
TBrush THalvernDataObjectBinReader::ReadVclBrush(const char*) {
  return FReader.ReadBrush();
}
TColor THalvernDataObjectBinReader::ReadVclColor(const char*) {
  return FReader.ReadColor();
}
TFont THalvernDataObjectBinReader::ReadVclFont(const char*) {
  return FReader.ReadFont();
}
// Passes on the result of ReadGraphicInto; false means a graphic of size 0 that was left
// untouched.
bool THalvernDataObjectBinReader::ReadVclGraphic(const char*, TGraphic& graphic) {
  return FReader.ReadGraphicInto(graphic);
}
TPen THalvernDataObjectBinReader::ReadVclPen(const char*) {
  return FReader.ReadPen();
}
