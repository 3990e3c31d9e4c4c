// THalvernDataObjectWriter and THalvernDataObjectReader: the tagged interface
// through which data objects write and read their properties. Every value
// carries a tag; the XML form makes each tag an element, the binary form
// ignores tags and writes the values one after the other.
//
// The overloads with a default skip the value in XML when it equals the
// default (and give the default for a missing element); the binary form
// writes and reads every value.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "data/HalvernDataArrays.h"
#include "data/HalvernDataObject.h"
#include "foundation/HalvernCurrency.h"
#include "foundation/HalvernGraphics.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernStringList.h"

class THalvernDataList;
class THalvernDataStorage;

enum THalvernDataObjectReaderMode { dormSubstitute, dormOverwrite };

class THalvernDataObjectWriter {
 public:
  THalvernDataObjectWriter(THalvernDataStorage* storage, bool recursive)
      : FStorage(storage), FRecursive(recursive) {}
  THalvernDataObjectWriter(const THalvernDataObjectWriter&) = delete;
  THalvernDataObjectWriter& operator=(const THalvernDataObjectWriter&) = delete;
  virtual ~THalvernDataObjectWriter() = default;

  THalvernDataStorage* Storage() const { return FStorage; }
  bool Recursive() const { return FRecursive; }

  virtual void WriteBoolean(const char* tag, bool value) = 0;
  virtual void WriteByte(const char* tag, uint8_t value) = 0;
  virtual void WriteComp(const char* tag, int64_t value) = 0;
  virtual void WriteCurrency(const char* tag, TCurrency value) = 0;
  virtual void WriteDateTime(const char* tag, TDateTime value) = 0;
  virtual void WriteDate(const char* tag, TDateTime value) = 0;
  virtual void WriteDataList(const char* tag, const THalvernDataList& list) = 0;
  virtual void WriteDataObject(const char* tag, THalvernDataObject* object) = 0;
  virtual void WriteDataObjectRef(const char* tag, const THalvernDataObject* object) = 0;
  virtual void WriteDouble(const char* tag, double value) = 0;
  virtual void WriteExtended(const char* tag, long double value) = 0;
  virtual void WriteGuid(const char* tag, const TGUID& value) = 0;
  virtual void WriteInt64(const char* tag, int64_t value) = 0;
  virtual void WriteIntegerArray(const char* tag, const THalvernIntegerArray& value) = 0;
  virtual void WriteLongInt(const char* tag, int32_t value) = 0;
  virtual void WriteLongWord(const char* tag, uint32_t value) = 0;
  virtual void WriteShortInt(const char* tag, int8_t value) = 0;
  virtual void WriteLongWordMatrix(const char* tag, const THalvernLongWordMatrix& value) = 0;
  virtual void WriteSingle(const char* tag, float value) = 0;
  virtual void WriteSmallInt(const char* tag, int16_t value) = 0;
  virtual void WriteString(const char* tag, const std::string& value) = 0;
  virtual void WriteStringArray(const char* tag, const TStringList& value) = 0;
  virtual void WriteTime(const char* tag, TDateTime value) = 0;
  // A time span as its 64-bit count.
  virtual void WriteTimeSpan(const char* tag, int64_t value) = 0;
  virtual void WriteWord(const char* tag, uint16_t value) = 0;
  // The graphic attributes of the windowing toolkit.
  virtual void WriteVclBrush(const char* tag, const TBrush& value) = 0;
  virtual void WriteVclColor(const char* tag, TColor value) = 0;
  virtual void WriteVclFont(const char* tag, const TFont& value) = 0;
  // No graphic, or an empty one, has the size 0.
  virtual void WriteVclGraphic(const char* tag, const TGraphic* value) = 0;
  virtual void WriteVclPen(const char* tag, const TPen& value) = 0;

  // With a default: skipped when the form leaves defaults out and the value
  // equals it (floating values compare by their numeric value).
  void WriteBoolean(const char* tag, bool value, bool default_value) {
    WriteUnlessDefault<bool>(&THalvernDataObjectWriter::WriteBoolean, tag, value, default_value);
  }
  void WriteByte(const char* tag, uint8_t value, uint8_t default_value) {
    WriteUnlessDefault<uint8_t>(&THalvernDataObjectWriter::WriteByte, tag, value, default_value);
  }
  void WriteComp(const char* tag, int64_t value, int64_t default_value) {
    WriteUnlessDefault<int64_t>(&THalvernDataObjectWriter::WriteComp, tag, value, default_value);
  }
  void WriteCurrency(const char* tag, TCurrency value, TCurrency default_value) {
    WriteUnlessDefault<TCurrency>(&THalvernDataObjectWriter::WriteCurrency, tag, value,
                                  default_value);
  }
  void WriteDateTime(const char* tag, TDateTime value, TDateTime default_value) {
    WriteUnlessDefault<TDateTime>(&THalvernDataObjectWriter::WriteDateTime, tag, value,
                                  default_value);
  }
  void WriteDate(const char* tag, TDateTime value, TDateTime default_value) {
    WriteUnlessDefault<TDateTime>(&THalvernDataObjectWriter::WriteDate, tag, value, default_value);
  }
  void WriteDouble(const char* tag, double value, double default_value) {
    WriteUnlessDefault<double>(&THalvernDataObjectWriter::WriteDouble, tag, value, default_value);
  }
  void WriteExtended(const char* tag, long double value, long double default_value) {
    WriteUnlessDefault<long double>(&THalvernDataObjectWriter::WriteExtended, tag, value,
                                    default_value);
  }
  void WriteGuid(const char* tag, const TGUID& value, const TGUID& default_value) {
    WriteUnlessDefault<const TGUID&>(&THalvernDataObjectWriter::WriteGuid, tag, value,
                                     default_value);
  }
  void WriteInt64(const char* tag, int64_t value, int64_t default_value) {
    WriteUnlessDefault<int64_t>(&THalvernDataObjectWriter::WriteInt64, tag, value, default_value);
  }
  void WriteLongInt(const char* tag, int32_t value, int32_t default_value) {
    WriteUnlessDefault<int32_t>(&THalvernDataObjectWriter::WriteLongInt, tag, value, default_value);
  }
  void WriteLongWord(const char* tag, uint32_t value, uint32_t default_value) {
    WriteUnlessDefault<uint32_t>(&THalvernDataObjectWriter::WriteLongWord, tag, value,
                                 default_value);
  }
  void WriteShortInt(const char* tag, int8_t value, int8_t default_value) {
    WriteUnlessDefault<int8_t>(&THalvernDataObjectWriter::WriteShortInt, tag, value, default_value);
  }
  void WriteSingle(const char* tag, float value, float default_value) {
    WriteUnlessDefault<float>(&THalvernDataObjectWriter::WriteSingle, tag, value, default_value);
  }
  void WriteSmallInt(const char* tag, int16_t value, int16_t default_value) {
    WriteUnlessDefault<int16_t>(&THalvernDataObjectWriter::WriteSmallInt, tag, value,
                                default_value);
  }
  void WriteString(const char* tag, const std::string& value, const std::string& default_value) {
    WriteUnlessDefault<const std::string&>(&THalvernDataObjectWriter::WriteString, tag, value,
                                           default_value);
  }
  void WriteTime(const char* tag, TDateTime value, TDateTime default_value) {
    WriteUnlessDefault<TDateTime>(&THalvernDataObjectWriter::WriteTime, tag, value, default_value);
  }
  void WriteTimeSpan(const char* tag, int64_t value, int64_t default_value) {
    WriteUnlessDefault<int64_t>(&THalvernDataObjectWriter::WriteTimeSpan, tag, value,
                                default_value);
  }
  void WriteWord(const char* tag, uint16_t value, uint16_t default_value) {
    WriteUnlessDefault<uint16_t>(&THalvernDataObjectWriter::WriteWord, tag, value, default_value);
  }
  void WriteVclColor(const char* tag, TColor value, TColor default_value) {
    WriteUnlessDefault<TColor>(&THalvernDataObjectWriter::WriteVclColor, tag, value, default_value);
  }

 protected:
  // The binary form writes every value.
  virtual bool WritesDefaults() const = 0;

 private:
  template <class T>
  void WriteUnlessDefault(void (THalvernDataObjectWriter::*write)(const char*, T), const char* tag,
                          T value, T default_value) {
    if (!WritesDefaults() && value == default_value) return;
    (this->*write)(tag, value);
  }

  THalvernDataStorage* FStorage;
  bool FRecursive;
};

class THalvernDataObjectReader {
 public:
  // Objects nested deeper than this fail instead of exhausting the stack.
  static constexpr int kMaxDepth = 64;

  THalvernDataObjectReader(THalvernDataStorage* storage, bool recursive)
      : FStorage(storage), FRecursive(recursive) {}
  THalvernDataObjectReader(const THalvernDataObjectReader&) = delete;
  THalvernDataObjectReader& operator=(const THalvernDataObjectReader&) = delete;
  virtual ~THalvernDataObjectReader() = default;

  THalvernDataStorage* Storage() const { return FStorage; }
  bool Recursive() const { return FRecursive; }
  THalvernDataObjectReaderMode Mode() const { return FMode; }
  void SetMode(THalvernDataObjectReaderMode value) { FMode = value; }

  virtual bool ReadBoolean(const char* tag) = 0;
  virtual uint8_t ReadByte(const char* tag) = 0;
  virtual int64_t ReadComp(const char* tag) = 0;
  virtual TCurrency ReadCurrency(const char* tag) = 0;
  // Fills `list` from the stream and returns it.
  virtual THalvernDataList& ReadDataList(const char* tag, THalvernDataList& list) = 0;
  // The object read (the registry's object of that GUID or a new loose one),
  // or `object` when the stream has none. A replaced `object` is not freed
  // here: it stays with whoever holds it (a loose object with the storage),
  // because a list read before may still refer to it.
  virtual THalvernDataObject* ReadDataObject(const char* tag, THalvernDataObject* object) = 0;
  virtual THalvernDataObject* ReadDataObjectRef(const char* tag) = 0;
  // The reference read as a T (nullptr for none); an object of another class
  // is a forged stream.
  template <class T>
  T* ReadDataObjectRefAs(const char* tag) {
    THalvernDataObject* object = ReadDataObjectRef(tag);
    T* typed = dynamic_cast<T*>(object);
    if (object != nullptr && typed == nullptr) {
      throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    }
    return typed;
  }
  virtual TDateTime ReadDate(const char* tag) = 0;
  virtual TDateTime ReadDateTime(const char* tag) = 0;
  virtual double ReadDouble(const char* tag) = 0;
  virtual long double ReadExtended(const char* tag) = 0;
  virtual TGUID ReadGuid(const char* tag) = 0;
  virtual int64_t ReadInt64(const char* tag) = 0;
  virtual THalvernIntegerArray ReadIntegerArray(const char* tag) = 0;
  virtual int32_t ReadLongInt(const char* tag) = 0;
  virtual uint32_t ReadLongWord(const char* tag) = 0;
  virtual int8_t ReadShortInt(const char* tag) = 0;
  virtual THalvernLongWordMatrix ReadLongWordMatrix(const char* tag) = 0;
  virtual float ReadSingle(const char* tag) = 0;
  virtual int16_t ReadSmallInt(const char* tag) = 0;
  virtual std::string ReadString(const char* tag) = 0;
  virtual TStringList ReadStringArray(const char* tag) = 0;
  virtual TDateTime ReadTime(const char* tag) = 0;
  virtual int64_t ReadTimeSpan(const char* tag) = 0;
  virtual uint16_t ReadWord(const char* tag) = 0;
  virtual TBrush ReadVclBrush(const char* tag) = 0;
  virtual TColor ReadVclColor(const char* tag) = 0;
  virtual TFont ReadVclFont(const char* tag) = 0;
  // Fills the graphic; false (graphic untouched) for size 0.
  virtual bool ReadVclGraphic(const char* tag, TGraphic& graphic) = 0;
  virtual TPen ReadVclPen(const char* tag) = 0;

  // With a default: the default when the form leaves the value out.
  bool ReadBoolean(const char* tag, bool default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadBoolean, tag, default_value);
  }
  uint8_t ReadByte(const char* tag, uint8_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadByte, tag, default_value);
  }
  int64_t ReadComp(const char* tag, int64_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadComp, tag, default_value);
  }
  TCurrency ReadCurrency(const char* tag, TCurrency default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadCurrency, tag, default_value);
  }
  TDateTime ReadDate(const char* tag, TDateTime default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadDate, tag, default_value);
  }
  TDateTime ReadDateTime(const char* tag, TDateTime default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadDateTime, tag, default_value);
  }
  double ReadDouble(const char* tag, double default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadDouble, tag, default_value);
  }
  long double ReadExtended(const char* tag, long double default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadExtended, tag, default_value);
  }
  TGUID ReadGuid(const char* tag, const TGUID& default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadGuid, tag, default_value);
  }
  int64_t ReadInt64(const char* tag, int64_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadInt64, tag, default_value);
  }
  int32_t ReadLongInt(const char* tag, int32_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadLongInt, tag, default_value);
  }
  uint32_t ReadLongWord(const char* tag, uint32_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadLongWord, tag, default_value);
  }
  int8_t ReadShortInt(const char* tag, int8_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadShortInt, tag, default_value);
  }
  float ReadSingle(const char* tag, float default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadSingle, tag, default_value);
  }
  int16_t ReadSmallInt(const char* tag, int16_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadSmallInt, tag, default_value);
  }
  std::string ReadString(const char* tag, const std::string& default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadString, tag, default_value);
  }
  TDateTime ReadTime(const char* tag, TDateTime default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadTime, tag, default_value);
  }
  int64_t ReadTimeSpan(const char* tag, int64_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadTimeSpan, tag, default_value);
  }
  uint16_t ReadWord(const char* tag, uint16_t default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadWord, tag, default_value);
  }
  TColor ReadVclColor(const char* tag, TColor default_value) {
    return ReadOrDefault(&THalvernDataObjectReader::ReadVclColor, tag, default_value);
  }

 protected:
  // Whether the value of `tag` is present (always in the binary form).
  virtual bool HasValue(const char* tag) = 0;

  // The object of the storage with that GUID, or a new loose one of the
  // class; checks that an existing object is of that class and is not being
  // read right now.
  THalvernDataObject* ObtainObject(const std::string& class_name, const TGUID& id);
  // Reads the object's properties, guarding depth and re-entry. An object
  // that fails stays with the storage (a list may refer to it already).
  void ReadObjectProperties(THalvernDataObject& object);
  // Gives a list the GUID read for it; another object of the storage with
  // that GUID is a broken stream.
  void TakeListID(THalvernDataList& list, const TGUID& id);

 private:
  template <class T>
  T ReadOrDefault(T (THalvernDataObjectReader::*read)(const char*), const char* tag,
                  const T& default_value) {
    return HasValue(tag) ? (this->*read)(tag) : default_value;
  }

  THalvernDataStorage* FStorage;
  bool FRecursive;
  THalvernDataObjectReaderMode FMode = dormSubstitute;
  std::unordered_set<const THalvernDataObject*> FReading;
  int FDepth = 0;
};
