/*
 * Stores data objects as an XML tree and reads them back. The writer builds a pugixml document in
 * memory, and each Write call appends one child element, named by its tag, under a cursor node.
 * Objects, lists, brushes, fonts and pens move the cursor into their own element with
 * TCursorScope, which puts it back afterwards. Nothing reaches the stream until Flush saves the
 * whole tree, so Flush must come after the last write. The reader parses the whole stream in its
 * constructor, starts its cursor on the root element, and looks up each value as a child of the
 * cursor; a missing element or bad text throws EHalvernDataObjectReaderError.
 */
#include "data/HalvernDataObjectXML.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "data/HalvernDataList.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernDateTimeFixedText.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernStream.h"

namespace {

// Numbers in the XML form use "." whatever the region says.
const TFormatSettings& PointSettings() {
  // Built once by the lambda on first use, then shared by every float and currency conversion in
  // both directions.
  static const TFormatSettings settings = [] {
    TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
  }();
  return settings;
}

// Formats with the point settings, so the text is the same in every region and ReadDouble can
// parse it back.
std::string FloatText(double value) {
  return FloatToStr(value, PointSettings());
}

// Puts ';' between values and none at the ends: {"1","2","3"} gives "1;2;3", and an empty vector
// gives "".
std::string Join(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (!text.empty()) text += ';';
    text += value;
  }
  return text;
}

// Reverses Join, so "" gives no values, which lets an empty array read back as empty.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> values;
  if (text.empty()) return values;
  std::string value;
  std::istringstream in(text);
  while (std::getline(in, value, ';')) values.push_back(value);
  // getline yields nothing for a final empty field, so it is added here: "1;" gives {"1",""}.
  if (text.back() == ';') values.emplace_back();
  return values;
}

// A value is quoted when it is empty or holds a blank, a comma, a quote or a
// control character; quotes inside are doubled.
std::string DelimitedText(const TStringList& values) {
  std::string text;
  // Example: {"a", "b c", "x\"y"} gives a,"b c","x""y".
  for (size_t index = 0; index < values.size(); ++index) {
    const std::string& value = values[index];
    if (index > 0) text += ',';
    // An empty value is quoted so a list holding one empty string becomes "" rather than empty
    // text, which FromDelimitedText would read as no values.
    bool quote = value.empty();
    // c is unsigned, so c <= ' ' catches the blank and control bytes but not bytes of 0x80 and
    // above.
    for (unsigned char c : value) quote = quote || c <= ' ' || c == ',' || c == '"';
    if (!quote) {
      text += value;
      continue;
    }
    text += '"';
    for (char c : value) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

// Parses the DelimitedText form. A quoted field ends at its closing quote, and a doubled quote
// inside it gives one quote. An unquoted field runs to the next comma. A trailing comma gives a
// last empty value: "a," gives {"a",""}.
TStringList FromDelimitedText(const std::string& text) {
  TStringList values;
  if (text.empty()) return values;
  size_t pos = 0;
  while (true) {
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != '"') {
          value += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
          value += '"';
          ++pos;
        } else {
          // Steps past the closing quote.
          ++pos;
          break;
        }
      }
      while (pos < text.size() && text[pos] != ',') ++pos;
    } else {
      const size_t end = text.find(',', pos);
      // With no comma left, the field runs to the end of the text; when pos equals the size this
      // gives "".
      value = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? text.size() : end;
    }
    values.push_back(value);
    // Stops when no comma follows the value; otherwise it steps past the comma and reads the next
    // field.
    if (pos >= text.size()) break;
    ++pos;  // the comma
  }
  return values;
}

std::string TwoDigits(int value, int width) {
  char text[16];
  // %.*d pads with zeros to width digits: (7, 2) gives "07", and (5, 3) gives "005".
  std::snprintf(text, sizeof text, "%.*d", width, value);
  return text;
}

class TStreamXmlWriter : public pugi::xml_writer {
 public:
  explicit TStreamXmlWriter(TStream& stream) : FStream(stream) {}
  // pugixml's save hands the text over in chunks through this call, and each chunk goes straight
  // to the stream.
  void write(const void* data, size_t size) override {
    FStream.WriteBuffer(data, static_cast<int32_t>(size));
  }

 private:
  TStream& FStream;
};

// Puts the cursor on an element for one scope and back where it was when
// the scope ends, by an exception too.
class TCursorScope {
 public:
  // Keeps a reference to the caller's cursor field and a copy of the node it held, so nested
  // scopes restore their nodes in reverse order.
  TCursorScope(pugi::xml_node& cursor, pugi::xml_node element) : FCursor(cursor), FSaved(cursor) {
    FCursor = element;
  }
  ~TCursorScope() { FCursor = FSaved; }
  // Not copyable, so no second destructor can restore the cursor.
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;

 private:
  pugi::xml_node& FCursor;
  pugi::xml_node FSaved;
};

// Conversions of element texts fail as reader errors, like every other
// flaw of a document read from outside.
template <class F>
auto Converted(F convert) {
  // Only EConvertError is rethrown as a reader error; other exceptions pass through unchanged. The
  // return type is whatever convert returns.
  try {
    return convert();
  } catch (const EConvertError& error) {
    throw EHalvernDataObjectReaderError(error.what());
  }
}

}  // namespace

// --- writer ------------------------------------------------------------------------

THalvernDataObjectXMLWriter::THalvernDataObjectXMLWriter(THalvernDataStorage* storage,
                                                         TStream& stream, bool recursive)
    : THalvernDataObjectWriter(storage, recursive), FStream(stream) {
  // The cursor starts on the root "Storage" element, so top-level values become its children.
  auto declaration = FDocument.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  FCursor = FDocument.append_child("Storage");
}

void THalvernDataObjectXMLWriter::Flush() {
  // Saves the whole tree, indented by two spaces; a second call writes the complete document to
  // the stream again.
  TStreamXmlWriter writer(FStream);
  FDocument.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration,
                 pugi::encoding_utf8);
}

void THalvernDataObjectXMLWriter::WriteText(const char* tag, const std::string& text) {
  // Always appends a new element, so writing the same tag twice gives two elements, and the
  // reader's lookup by tag finds only the first.
  FCursor.append_child(tag).text().set(text.c_str());
}

void THalvernDataObjectXMLWriter::WriteBoolean(const char* tag, bool value) {
  // ReadBoolean accepts any integer here, and any nonzero value reads as true.
  WriteText(tag, value ? "1" : "0");
}
void THalvernDataObjectXMLWriter::WriteByte(const char* tag, uint8_t value) {
  // std::to_string promotes the byte to an integer, so 200 is written as "200".
  WriteText(tag, std::to_string(value));
}
void THalvernDataObjectXMLWriter::WriteComp(const char* tag, int64_t value) {
  // Written as floating text; ReadComp reads it back through ReadDouble and rounds.
  WriteText(tag, FloatText(static_cast<double>(value)));
}
void THalvernDataObjectXMLWriter::WriteCurrency(const char* tag, TCurrency value) {
  WriteText(tag, FloatText(value.ToDouble()));
}
void THalvernDataObjectXMLWriter::WriteDateTime(const char* tag, TDateTime value) {
  // ReadDateTime parses this fixed text back.
  WriteText(tag, DateTimeToFixedText(value));
}
void THalvernDataObjectXMLWriter::WriteDate(const char* tag, TDateTime value) {
  // Keeps the first 10 characters of the fixed text, and ReadDate takes the same 10 characters.
  WriteText(tag, DateTimeToFixedText(value).substr(0, 10));
}

void THalvernDataObjectXMLWriter::WriteDataList(const char* tag, const THalvernDataList& list) {
  // An empty list writes no element at all; ReadDataList then finds none and clears the list's
  // properties.
  if (list.IsEmpty()) return;
  // The list's properties become children of the list element, and "Items" nests inside it after
  // them. The two scopes end in reverse order, so the cursor goes back to the list element and
  // then to the parent.
  const TCursorScope in_list(FCursor, FCursor.append_child(tag));
  const_cast<THalvernDataList&>(list).WriteProperties(*this);
  const TCursorScope in_items(FCursor, FCursor.append_child("Items"));
  for (THalvernDataObject* item : list.Items()) {
    // An owning list writes each item in full with its properties; any other list writes only the
    // Class and ID reference.
    if (list.ItemOwner()) {
      WriteDataObject("Item", item);
    } else {
      WriteDataObjectRef("Item", item);
    }
  }
}

pugi::xml_node THalvernDataObjectXMLWriter::ObjectElement(const char* tag,
                                                          const THalvernDataObject& object) {
  // Writes the Class and ID attributes that ElementObject reads back; both full objects and
  // references use this element.
  pugi::xml_node element = FCursor.append_child(tag);
  element.append_attribute("Class") = object.GetPublicClassName().c_str();
  element.append_attribute("ID") = object.IDAsString().c_str();
  return element;
}

void THalvernDataObjectXMLWriter::WriteDataObject(const char* tag, THalvernDataObject* object) {
  // A null object writes nothing, so ReadDataObject returns the object it was given.
  if (object == nullptr) return;
  const TCursorScope in_object(FCursor, ObjectElement(tag, *object));
  // The properties become children of the object element, because the cursor stays on it until
  // this scope ends.
  object->WriteProperties(*this);
}

void THalvernDataObjectXMLWriter::WriteDataObjectRef(const char* tag,
                                                     const THalvernDataObject* object) {
  // A reference is the object element with no children; a null reference writes nothing and reads
  // back as nullptr.
  if (object != nullptr) ObjectElement(tag, *object);
}

void THalvernDataObjectXMLWriter::WriteDouble(const char* tag, double value) {
  WriteText(tag, FloatText(value));
}
void THalvernDataObjectXMLWriter::WriteExtended(const char* tag, long double value) {
  // Narrowed to double before formatting; ReadExtended reads it back through ReadDouble.
  WriteText(tag, FloatText(static_cast<double>(value)));
}
void THalvernDataObjectXMLWriter::WriteGuid(const char* tag, const TGUID& value) {
  WriteText(tag, value.ToString());
}
void THalvernDataObjectXMLWriter::WriteInt64(const char* tag, int64_t value) {
  WriteText(tag, std::to_string(value));
}

void THalvernDataObjectXMLWriter::WriteIntegerArray(const char* tag,
                                                    const THalvernIntegerArray& value) {
  std::vector<std::string> texts;
  // Example: {3, -1, 7} gives "3;-1;7".
  for (int32_t item : value.Values) texts.push_back(std::to_string(item));
  WriteText(tag, Join(texts));
}

void THalvernDataObjectXMLWriter::WriteLongInt(const char* tag, int32_t value) {
  WriteText(tag, std::to_string(value));
}
void THalvernDataObjectXMLWriter::WriteLongWord(const char* tag, uint32_t value) {
  WriteText(tag, std::to_string(value));
}
void THalvernDataObjectXMLWriter::WriteShortInt(const char* tag, int8_t value) {
  WriteText(tag, std::to_string(value));
}

void THalvernDataObjectXMLWriter::WriteLongWordMatrix(const char* tag,
                                                      const THalvernLongWordMatrix& value) {
  // The row and column counts come first, then the cells in the order Cells() gives them: 2 rows
  // and 2 columns of 1, 2, 3, 4 give "2;2;1;2;3;4".
  std::vector<std::string> texts{std::to_string(value.Rows()), std::to_string(value.Columns())};
  for (uint32_t cell : value.Cells()) texts.push_back(std::to_string(cell));
  WriteText(tag, Join(texts));
}

void THalvernDataObjectXMLWriter::WriteSingle(const char* tag, float value) {
  // The float is widened to double for formatting, and ReadSingle narrows it back.
  WriteText(tag, FloatText(value));
}
void THalvernDataObjectXMLWriter::WriteSmallInt(const char* tag, int16_t value) {
  WriteText(tag, std::to_string(value));
}
void THalvernDataObjectXMLWriter::WriteString(const char* tag, const std::string& value) {
  WriteText(tag, value);
}
void THalvernDataObjectXMLWriter::WriteStringArray(const char* tag, const TStringList& value) {
  WriteText(tag, DelimitedText(value));
}

void THalvernDataObjectXMLWriter::WriteTime(const char* tag, TDateTime value) {
  // Drops the date part. Example: 9:05:03 and 7 ms give "09:05:03.007Z", with fields at the fixed
  // positions ReadTime reads.
  const THalvernDateParts parts = DecodeDateTime(value);
  WriteText(tag, TwoDigits(parts.Hour, 2) + ":" + TwoDigits(parts.Minute, 2) + ":" +
                     TwoDigits(parts.Second, 2) + "." + TwoDigits(parts.Millisecond, 3) + "Z");
}

void THalvernDataObjectXMLWriter::WriteTimeSpan(const char* tag, int64_t value) {
  WriteText(tag, std::to_string(value));
}
void THalvernDataObjectXMLWriter::WriteWord(const char* tag, uint16_t value) {
  WriteText(tag, std::to_string(value));
}

// A brush, font or pen is an element whose children hold its parts.
void THalvernDataObjectXMLWriter::WriteVclBrush(const char* tag, const TBrush& value) {
  const TCursorScope in_brush(FCursor, FCursor.append_child(tag));
  WriteVclColor("Color", value.Color);
  // The style goes under the tag "Styles", which the reader looks up by the same name.
  WriteByte("Styles", value.Style);
}

void THalvernDataObjectXMLWriter::WriteVclColor(const char* tag, TColor value) {
  // Stored as a LongInt, and ReadVclColor reads it back with ReadLongInt.
  WriteLongInt(tag, value);
}

void THalvernDataObjectXMLWriter::WriteVclFont(const char* tag, const TFont& value) {
  const TCursorScope in_font(FCursor, FCursor.append_child(tag));
  WriteString("Name", value.Name);
  WriteVclColor("Color", value.Color);
  WriteLongInt("Size", value.Size);
  WriteByte("Styles", value.Style);
}

void THalvernDataObjectXMLWriter::WriteVclGraphic(const char* tag, const TGraphic* value) {
  static const char kHex[] = "0123456789ABCDEF";
  // A null graphic counts as size 0.
  const size_t size = value == nullptr ? 0 : value->Data().size();
  pugi::xml_node element = FCursor.append_child(tag);
  // The element and its Size attribute are written even for size 0, because ReadVclGraphic
  // requires the element.
  element.append_attribute("Size") = static_cast<unsigned long long>(size);
  if (size == 0) return;
  std::string text;
  text.reserve(size * 2);
  // Two uppercase hex digits per byte: {0x0A, 0xFF} gives "0AFF" with Size 2.
  for (uint8_t byte : value->Data()) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  element.text().set(text.c_str());
}

void THalvernDataObjectXMLWriter::WriteVclPen(const char* tag, const TPen& value) {
  const TCursorScope in_pen(FCursor, FCursor.append_child(tag));
  WriteVclColor("Color", value.Color);
  WriteByte("Mode", value.Mode);
  WriteByte("Styles", value.Style);
  WriteLongInt("Width", value.Width);
}

// --- reader ------------------------------------------------------------------------

THalvernDataObjectXMLReader::THalvernDataObjectXMLReader(THalvernDataStorage* storage,
                                                         TStream& stream, bool recursive)
    : THalvernDataObjectReader(storage, recursive) {
  // Reads everything from the stream's position to its end into memory; pugixml detects the
  // encoding itself.
  const std::string bytes = ReadRestOfStream(stream);
  const pugi::xml_parse_result result =
      FDocument.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) throw EHalvernDataObjectReaderError(result.description());
  // The cursor starts on the root element, whatever its name.
  FCursor = FDocument.document_element();
  if (!FCursor) throw EHalvernDataObjectReaderError("XML-Dokument ohne Wurzelelement.");
}

pugi::xml_node THalvernDataObjectXMLReader::Required(pugi::xml_node parent, const char* tag) {
  // Looks only at direct children of parent, and takes the first one with that name.
  pugi::xml_node element = parent.child(tag);
  if (!element) {
    throw EHalvernDataObjectReaderError(HalvernBuiltInFormat(
        "Knoten %s konnte nicht gelesen werden: XML-Tag \"%s\" erwartet.", {parent.name(), tag}));
  }
  return element;
}

std::string THalvernDataObjectXMLReader::RequiredAttribute(pugi::xml_node element,
                                                           const char* name) {
  // Only the attribute's presence is checked; an empty value passes.
  pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) {
    throw EHalvernDataObjectReaderError(
        HalvernBuiltInFormat("Knoten %s konnte nicht gelesen werden: XML-Attribut \"%s\" erwartet.",
                             {element.name(), name}));
  }
  return attribute.value();
}

bool THalvernDataObjectXMLReader::HasValue(const char* tag) {
  // Tests only whether the element is present; an empty element still counts as a value.
  return static_cast<bool>(FCursor.child(tag));
}

std::string THalvernDataObjectXMLReader::Text(const char* tag) {
  // An element without text gives "", so an empty string reads back as empty.
  return Required(FCursor, tag).text().get();
}

// The text must parse as an int64 and lie within [low, high]. Either failure gives the same error
// naming the text: ReadByte rejects "256" and "-1".
int64_t THalvernDataObjectXMLReader::ReadInteger(const char* tag, int64_t low, int64_t high) {
  const std::string text = Text(tag);
  int64_t value = 0;
  if (!TryStrToInt64(text, value) || value < low || value > high) {
    throw EHalvernDataObjectReaderError(HalvernBuiltInFormat(kInvalidIntegerText, {text}));
  }
  return value;
}

bool THalvernDataObjectXMLReader::ReadBoolean(const char* tag) {
  return ReadInteger(tag, INT64_MIN, INT64_MAX) != 0;
}
uint8_t THalvernDataObjectXMLReader::ReadByte(const char* tag) {
  return static_cast<uint8_t>(ReadInteger(tag, 0, UINT8_MAX));
}
int64_t THalvernDataObjectXMLReader::ReadComp(const char* tag) {
  const double value = ReadDouble(tag);
  // ±9.2e18 lies inside the int64 range, so llround cannot overflow; written as !(...) so that
  // NaN, which fails both comparisons, is rejected too.
  if (!(value >= -9.2e18 && value <= 9.2e18)) {
    throw EHalvernDataObjectReaderError(HalvernBuiltInFormat(kInvalidFloatText, {Text(tag)}));
  }
  return static_cast<int64_t>(std::llround(value));
}
TCurrency THalvernDataObjectXMLReader::ReadCurrency(const char* tag) {
  std::string text = Text(tag);
  // Commas become points, so a text written with a decimal comma such as "1,5" reads as 1.5.
  std::replace(text.begin(), text.end(), ',', '.');
  return Converted([&] { return StrToCurr(text, PointSettings()); });
}

THalvernDataList& THalvernDataObjectXMLReader::ReadDataList(const char* tag,
                                                            THalvernDataList& list) {
  // Only in dormSubstitute mode, the list's ClearLoaded runs before the element is looked up.
  if (Mode() == dormSubstitute) list.ClearLoaded();
  const pugi::xml_node element = FCursor.child(tag);
  // A missing element matches the writer leaving out an empty list.
  if (!element) {
    list.ClearProperties();
    return list;
  }
  const TCursorScope in_list(FCursor, element);
  list.ReadProperties(*this);
  // Once the list element is present, "Items" is required; the writer always adds it to a list it
  // writes.
  const pugi::xml_node items = Required(element, "Items");
  for (pugi::xml_node item : items.children()) {
    // Comments and text nodes are skipped, and any element counts as an item whatever its name.
    if (item.type() != pugi::node_element) continue;
    // An owning list reads each item's properties, while any other list only resolves the Class
    // and ID reference.
    list.AddLoaded(list.ItemOwner() ? ReadObjectElement(item) : ElementObject(item));
  }
  return list;
}

THalvernDataObject* THalvernDataObjectXMLReader::ElementObject(pugi::xml_node element) {
  const std::string class_name = RequiredAttribute(element, "Class");
  const std::string id_text = RequiredAttribute(element, "ID");
  // The ID must parse as a GUID before ObtainObject is asked for the object.
  const auto id = TGUID::Parse(id_text);
  if (!id) throw EHalvernDataObjectReaderError(HalvernBuiltInFormat(kInvalidGuidText, {id_text}));
  return ObtainObject(class_name, *id);
}

THalvernDataObject* THalvernDataObjectXMLReader::ReadObjectElement(pugi::xml_node element) {
  // The object is obtained first. The cursor then moves onto its element, so the property tags are
  // looked up among that element's children.
  THalvernDataObject* object = ElementObject(element);
  const TCursorScope in_object(FCursor, element);
  ReadObjectProperties(*object);
  return object;
}

THalvernDataObject* THalvernDataObjectXMLReader::ReadDataObject(const char* tag,
                                                                THalvernDataObject* object) {
  const pugi::xml_node element = FCursor.child(tag);
  // A missing element returns the given object unchanged.
  return element ? ReadObjectElement(element) : object;
}

THalvernDataObject* THalvernDataObjectXMLReader::ReadDataObjectRef(const char* tag) {
  const pugi::xml_node element = FCursor.child(tag);
  // A missing element reads as no reference.
  return element ? ElementObject(element) : nullptr;
}

TDateTime THalvernDataObjectXMLReader::ReadDate(const char* tag) {
  const std::string text = Text(tag);
  // substr tolerates shorter text and then passes it whole.
  return Converted([&] { return FixedTextToDateTime(text.substr(0, 10)); });
}

TDateTime THalvernDataObjectXMLReader::ReadDateTime(const char* tag) {
  const std::string text = Text(tag);
  return Converted([&] { return FixedTextToDateTime(text); });
}

double THalvernDataObjectXMLReader::ReadDouble(const char* tag) {
  std::string text = Text(tag);
  std::replace(text.begin(), text.end(), ',', '.');
  return Converted([&] { return StrToFloat(text, PointSettings()); });
}

long double THalvernDataObjectXMLReader::ReadExtended(const char* tag) {
  // Read through ReadDouble, matching the writer, which narrowed the value to double.
  return ReadDouble(tag);
}

TGUID THalvernDataObjectXMLReader::ReadGuid(const char* tag) {
  const std::string text = Text(tag);
  const auto id = TGUID::Parse(text);
  if (!id) throw EHalvernDataObjectReaderError(HalvernBuiltInFormat(kInvalidGuidText, {text}));
  return *id;
}

int64_t THalvernDataObjectXMLReader::ReadInt64(const char* tag) {
  return ReadInteger(tag, INT64_MIN, INT64_MAX);
}

THalvernIntegerArray THalvernDataObjectXMLReader::ReadIntegerArray(const char* tag) {
  THalvernIntegerArray result;
  // Each part between ';' goes through StrToInt, and an EConvertError from it becomes a reader
  // error; "" gives an empty array.
  for (const std::string& text : Split(Text(tag))) {
    result.Values.push_back(Converted([&] { return StrToInt(text); }));
  }
  return result;
}

int32_t THalvernDataObjectXMLReader::ReadLongInt(const char* tag) {
  return static_cast<int32_t>(ReadInteger(tag, INT32_MIN, INT32_MAX));
}
uint32_t THalvernDataObjectXMLReader::ReadLongWord(const char* tag) {
  // UINT32_MAX fits in int64, so the range check is exact.
  return static_cast<uint32_t>(ReadInteger(tag, 0, UINT32_MAX));
}
int8_t THalvernDataObjectXMLReader::ReadShortInt(const char* tag) {
  return static_cast<int8_t>(ReadInteger(tag, INT8_MIN, INT8_MAX));
}

THalvernLongWordMatrix THalvernDataObjectXMLReader::ReadLongWordMatrix(const char* tag) {
  // Example: "2;2;1;2;3;4" gives 2 rows, 2 columns and 4 cells; "2;2;1" fails the count check
  // below.
  const std::vector<std::string> texts = Split(Text(tag));
  std::vector<uint32_t> values;
  for (const std::string& text : texts) {
    // Parsed as int64 so that negative values and values above UINT32_MAX can be rejected.
    const int64_t value = Converted([&] { return StrToInt64(text); });
    if (value < 0 || value > UINT32_MAX) {
      throw EHalvernDataObjectReaderError(HalvernBuiltInFormat(kInvalidIntegerText, {text}));
    }
    values.push_back(static_cast<uint32_t>(value));
  }
  // Row and column count must describe exactly the cells that follow.
  if (values.size() < 2 || uint64_t{values[0]} * values[1] != values.size() - 2) {
    // The product is taken in 64 bits, so two large counts cannot wrap around to a small number
    // that happens to match.
    throw EHalvernDataObjectReaderError(kHalvernNotAllDataRead);
  }
  THalvernLongWordMatrix result;
  result.Assign(values[0], values[1], std::vector<uint32_t>(values.begin() + 2, values.end()));
  return result;
}

float THalvernDataObjectXMLReader::ReadSingle(const char* tag) {
  return static_cast<float>(ReadDouble(tag));
}
int16_t THalvernDataObjectXMLReader::ReadSmallInt(const char* tag) {
  return static_cast<int16_t>(ReadInteger(tag, INT16_MIN, INT16_MAX));
}
std::string THalvernDataObjectXMLReader::ReadString(const char* tag) {
  return Text(tag);
}
TStringList THalvernDataObjectXMLReader::ReadStringArray(const char* tag) {
  return FromDelimitedText(Text(tag));
}

TDateTime THalvernDataObjectXMLReader::ReadTime(const char* tag) {
  const std::string text = Text(tag);
  // Each field is read at a fixed position; a text too short or not numeric there gives 0 rather
  // than an error. "09:05:03.007Z" gives 9, 5, 3, 7, and "09:05" gives 9, 5, 0, 0.
  const auto field = [&](size_t pos, size_t length) {
    int32_t value = 0;
    return text.size() >= pos + length && TryStrToInt(text.substr(pos, length), value) ? value : 0;
  };
  // An EConvertError from EncodeTime is reported as a reader error.
  return Converted([&] { return EncodeTime(field(0, 2), field(3, 2), field(6, 2), field(9, 3)); });
}

int64_t THalvernDataObjectXMLReader::ReadTimeSpan(const char* tag) {
  return ReadInteger(tag, INT64_MIN, INT64_MAX);
}
uint16_t THalvernDataObjectXMLReader::ReadWord(const char* tag) {
  return static_cast<uint16_t>(ReadInteger(tag, 0, UINT16_MAX));
}

// Reads the parts of a brush, font or pen with the cursor on its element.
template <class F>
auto THalvernDataObjectXMLReader::InElement(const char* tag, F read) {
  // Unlike lists and objects, the element is required. The cursor goes back to the parent after
  // read, even when read throws.
  const TCursorScope in_element(FCursor, Required(FCursor, tag));
  return read();
}

TBrush THalvernDataObjectXMLReader::ReadVclBrush(const char* tag) {
  // Parts are looked up by name, so their order in the document does not matter.
  return InElement(tag, [&] {
    TBrush brush;
    brush.Color = ReadVclColor("Color");
    brush.Style = ReadByte("Styles");
    return brush;
  });
}

TColor THalvernDataObjectXMLReader::ReadVclColor(const char* tag) {
  return ReadLongInt(tag);
}

TFont THalvernDataObjectXMLReader::ReadVclFont(const char* tag) {
  return InElement(tag, [&] {
    TFont font;
    font.Name = ReadString("Name");
    font.Color = ReadVclColor("Color");
    font.Size = ReadLongInt("Size");
    font.Style = ReadByte("Styles");
    return font;
  });
}

bool THalvernDataObjectXMLReader::ReadVclGraphic(const char* tag, TGraphic& graphic) {
  // The element is required, but a missing Size attribute gives 0 from as_ullong, so the call
  // returns false and leaves the graphic untouched.
  const pugi::xml_node element = Required(FCursor, tag);
  const std::string text = element.text().get();
  const uint64_t size = element.attribute("Size").as_ullong();
  if (size == 0) return false;
  // The text must hold exactly two characters per byte: Size 2 needs 4 characters.
  if (text.size() != size * 2) throw EHalvernDataObjectReaderError(kHalvernNotAllDataRead);
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(size));
  for (size_t i = 0; i < text.size(); i += 2) {
    int32_t byte = 0;
    // Each two-character pair is parsed with a "$" prefix; a pair that does not parse fails the
    // read, naming the pair.
    if (!TryStrToInt("$" + text.substr(i, 2), byte)) {
      throw EHalvernDataObjectReaderError(
          HalvernBuiltInFormat(kInvalidIntegerText, {text.substr(i, 2)}));
    }
    data.push_back(static_cast<uint8_t>(byte));
  }
  // The data is handed over only after every pair has parsed, so a failing read leaves the graphic
  // as it was.
  graphic.SetData(std::move(data));
  return true;
}

TPen THalvernDataObjectXMLReader::ReadVclPen(const char* tag) {
  return InElement(tag, [&] {
    TPen pen;
    pen.Color = ReadVclColor("Color");
    pen.Mode = ReadByte("Mode");
    pen.Style = ReadByte("Styles");
    pen.Width = ReadLongInt("Width");
    return pen;
  });
}
