// The tagged XML data form: a document whose root element is "Storage";
// every value is a child element named by its tag, an object an element with
// the attributes "Class" and "ID" holding its properties, a list an element
// holding its properties and "Items" with one "Item" per item (the full
// object for an owning list, a reference for the others). An empty list and
// values equal to their default are left out.
//
// The reader parses the whole stream first; a missing required element or
// attribute fails with EHalvernDataObjectReaderError naming the node.
#pragma once

#include <pugixml.hpp>

#include "data/HalvernDataObjectStreaming.h"

class TStream;

class THalvernDataObjectXMLWriter : public THalvernDataObjectWriter {
 public:
  THalvernDataObjectXMLWriter(THalvernDataStorage* storage, TStream& stream, bool recursive);

  // Writes the document (UTF-8, with declaration, indented) to the stream.
  void Flush();

  void WriteBoolean(const char* tag, bool value) override;
  void WriteByte(const char* tag, uint8_t value) override;
  void WriteComp(const char* tag, int64_t value) override;
  void WriteCurrency(const char* tag, TCurrency value) override;
  void WriteDateTime(const char* tag, TDateTime value) override;
  void WriteDate(const char* tag, TDateTime value) override;
  void WriteDataList(const char* tag, const THalvernDataList& list) override;
  void WriteDataObject(const char* tag, THalvernDataObject* object) override;
  void WriteDataObjectRef(const char* tag, const THalvernDataObject* object) override;
  void WriteDouble(const char* tag, double value) override;
  void WriteExtended(const char* tag, long double value) override;
  void WriteGuid(const char* tag, const TGUID& value) override;
  void WriteInt64(const char* tag, int64_t value) override;
  void WriteIntegerArray(const char* tag, const THalvernIntegerArray& value) override;
  void WriteLongInt(const char* tag, int32_t value) override;
  void WriteLongWord(const char* tag, uint32_t value) override;
  void WriteShortInt(const char* tag, int8_t value) override;
  void WriteLongWordMatrix(const char* tag, const THalvernLongWordMatrix& value) override;
  void WriteSingle(const char* tag, float value) override;
  void WriteSmallInt(const char* tag, int16_t value) override;
  void WriteString(const char* tag, const std::string& value) override;
  void WriteStringArray(const char* tag, const TStringList& value) override;
  void WriteTime(const char* tag, TDateTime value) override;
  void WriteTimeSpan(const char* tag, int64_t value) override;
  void WriteWord(const char* tag, uint16_t value) override;
  void WriteVclBrush(const char* tag, const TBrush& value) override;
  void WriteVclColor(const char* tag, TColor value) override;
  void WriteVclFont(const char* tag, const TFont& value) override;
  void WriteVclGraphic(const char* tag, const TGraphic* value) override;
  void WriteVclPen(const char* tag, const TPen& value) override;
  using THalvernDataObjectWriter::WriteBoolean;
  using THalvernDataObjectWriter::WriteByte;
  using THalvernDataObjectWriter::WriteComp;
  using THalvernDataObjectWriter::WriteCurrency;
  using THalvernDataObjectWriter::WriteDate;
  using THalvernDataObjectWriter::WriteDateTime;
  using THalvernDataObjectWriter::WriteDouble;
  using THalvernDataObjectWriter::WriteExtended;
  using THalvernDataObjectWriter::WriteGuid;
  using THalvernDataObjectWriter::WriteInt64;
  using THalvernDataObjectWriter::WriteLongInt;
  using THalvernDataObjectWriter::WriteLongWord;
  using THalvernDataObjectWriter::WriteShortInt;
  using THalvernDataObjectWriter::WriteSingle;
  using THalvernDataObjectWriter::WriteSmallInt;
  using THalvernDataObjectWriter::WriteString;
  using THalvernDataObjectWriter::WriteTime;
  using THalvernDataObjectWriter::WriteTimeSpan;
  using THalvernDataObjectWriter::WriteVclColor;
  using THalvernDataObjectWriter::WriteWord;

 protected:
  bool WritesDefaults() const override { return false; }

 private:
  void WriteText(const char* tag, const std::string& text);
  pugi::xml_node ObjectElement(const char* tag, const THalvernDataObject& object);

  TStream& FStream;
  pugi::xml_document FDocument;
  pugi::xml_node FCursor;
};

class THalvernDataObjectXMLReader : public THalvernDataObjectReader {
 public:
  // Parses the stream from its position to its end; a document that is not
  // well-formed fails with EHalvernDataObjectReaderError.
  THalvernDataObjectXMLReader(THalvernDataStorage* storage, TStream& stream, bool recursive);

  bool ReadBoolean(const char* tag) override;
  uint8_t ReadByte(const char* tag) override;
  int64_t ReadComp(const char* tag) override;
  TCurrency ReadCurrency(const char* tag) override;
  THalvernDataList& ReadDataList(const char* tag, THalvernDataList& list) override;
  THalvernDataObject* ReadDataObject(const char* tag, THalvernDataObject* object) override;
  THalvernDataObject* ReadDataObjectRef(const char* tag) override;
  TDateTime ReadDate(const char* tag) override;
  TDateTime ReadDateTime(const char* tag) override;
  double ReadDouble(const char* tag) override;
  long double ReadExtended(const char* tag) override;
  TGUID ReadGuid(const char* tag) override;
  int64_t ReadInt64(const char* tag) override;
  THalvernIntegerArray ReadIntegerArray(const char* tag) override;
  int32_t ReadLongInt(const char* tag) override;
  uint32_t ReadLongWord(const char* tag) override;
  int8_t ReadShortInt(const char* tag) override;
  THalvernLongWordMatrix ReadLongWordMatrix(const char* tag) override;
  float ReadSingle(const char* tag) override;
  int16_t ReadSmallInt(const char* tag) override;
  std::string ReadString(const char* tag) override;
  TStringList ReadStringArray(const char* tag) override;
  TDateTime ReadTime(const char* tag) override;
  int64_t ReadTimeSpan(const char* tag) override;
  uint16_t ReadWord(const char* tag) override;
  TBrush ReadVclBrush(const char* tag) override;
  TColor ReadVclColor(const char* tag) override;
  TFont ReadVclFont(const char* tag) override;
  bool ReadVclGraphic(const char* tag, TGraphic& graphic) override;
  TPen ReadVclPen(const char* tag) override;
  using THalvernDataObjectReader::ReadBoolean;
  using THalvernDataObjectReader::ReadByte;
  using THalvernDataObjectReader::ReadComp;
  using THalvernDataObjectReader::ReadCurrency;
  using THalvernDataObjectReader::ReadDate;
  using THalvernDataObjectReader::ReadDateTime;
  using THalvernDataObjectReader::ReadDouble;
  using THalvernDataObjectReader::ReadExtended;
  using THalvernDataObjectReader::ReadGuid;
  using THalvernDataObjectReader::ReadInt64;
  using THalvernDataObjectReader::ReadLongInt;
  using THalvernDataObjectReader::ReadLongWord;
  using THalvernDataObjectReader::ReadShortInt;
  using THalvernDataObjectReader::ReadSingle;
  using THalvernDataObjectReader::ReadSmallInt;
  using THalvernDataObjectReader::ReadString;
  using THalvernDataObjectReader::ReadTime;
  using THalvernDataObjectReader::ReadTimeSpan;
  using THalvernDataObjectReader::ReadVclColor;
  using THalvernDataObjectReader::ReadWord;

 protected:
  bool HasValue(const char* tag) override;

 private:
  // The text of the required child `tag`.
  std::string Text(const char* tag);
  pugi::xml_node Required(pugi::xml_node parent, const char* tag);
  std::string RequiredAttribute(pugi::xml_node element, const char* name);
  // The object an element names (created empty when the storage has none).
  THalvernDataObject* ElementObject(pugi::xml_node element);
  THalvernDataObject* ReadObjectElement(pugi::xml_node element);
  int64_t ReadInteger(const char* tag, int64_t low, int64_t high);
  template <class F>
  auto InElement(const char* tag, F read);

  pugi::xml_document FDocument;
  pugi::xml_node FCursor;
};
