/*
 * Implements two preference stores. The XML store keeps a pugixml document of nested key elements,
 * whose Entry children carry Name and Value attributes. The registry store is read-only and works
 * over a registry file. Both keep a current key: OpenKey resolves a path from the root or from the
 * current key and makes it current, and every value read or write then works on that key. Both
 * stores read through the same text converters, which give the caller's default for a missing or
 * empty value, and the registry store also turns a conversion's EHalvernException into the
 * default. The XML store marks itself modified on each change to a value or key deletion, and
 * FlushBuffer or the destructor writes the whole document. In the registry store, writes and
 * deletes throw a read-only error, and so does creating a key that is not already there.
 */
#include "config/HalvernPreferences.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/HalvernBase64.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernDateTimeFixedText.h"
#include "foundation/HalvernFontText.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernWholeFile.h"
#include "platform/Registry.h"
#include "platform/SystemError.h"
#include "platform/XmlKeyPath.h"
#include "platform/XmlNames.h"

// --- errors --------------------------------------------------------------------

EHalvernXMLParseError::EHalvernXMLParseError(const std::string& file_name, int line, int column,
                                             const std::string& description)
    : EHalvernException(HalvernBuiltInFormat(
          kXMLParseErrorText,
          {file_name, std::to_string(line), std::to_string(column), description})),
      FFileName(file_name),
      FLine(line),
      FColumn(column),
      FDescription(description) {}

// The action picks the read message or the save message. Code and text come from the system error
// of the failed file operation.
EHalvernPreferencesFileError::EHalvernPreferencesFileError(THalvernFileAction action,
                                                           const std::string& file_name,
                                                           uint32_t error_code,
                                                           const std::string& error_msg)
    : EHalvernException(
          HalvernBuiltInFormat(action == faRead ? kFileReadErrorText : kFileSaveErrorText,
                               {file_name, std::to_string(error_code), error_msg})),
      FFileName(file_name),
      FErrorCode(error_code) {}

EHalvernRegistryReadOnlyError::EHalvernRegistryReadOnlyError(const std::string& what_was_asked)
    : EHalvernException("Die Registrierung kann nur gelesen werden: " + what_was_asked +
                        " ist nicht möglich.") {}

namespace {

constexpr const char* kRootElement = "Preferences";
constexpr const char* kEntryElement = "Entry";
constexpr const char* kNameAttribute = "Name";
constexpr const char* kValueAttribute = "Value";
constexpr const char* kIndent = "  ";
// Saved files are indented with two spaces and begin with a UTF-8 byte-order mark.
constexpr unsigned kSaveFlags = pugi::format_indent | pugi::format_write_bom;
// The XML store takes either separator; the registry (PathOf) the backslash only.
constexpr std::string_view kKeySeparators = "\\/";

using TValueText = std::optional<std::string_view>;

// A value that exists but is empty counts as missing, so reading "" as an integer gives the
// default.
bool IsMissingOrEmpty(const TValueText& text) {
  return !text || text->empty();
}

// --- text forms of the value types -------------------------------------------------

int32_t IntegerFromText(const TValueText& text, int32_t default_value) {
  // Example: "42" gives 42, while a missing value or "" gives default_value without calling
  // StrToInt.
  return IsMissingOrEmpty(text) ? default_value : StrToInt(std::string(*text));
}

bool BooleanFromText(const TValueText& text, bool default_value) {
  // Any integer counts; only its low byte decides, as a stored Boolean byte would.
  return (IntegerFromText(text, default_value ? 1 : 0) & 0xFF) != 0;
}

char16_t CharFromText(const TValueText& text, char16_t default_value) {
  if (IsMissingOrEmpty(text)) return default_value;
  // Only the first UTF-16 unit is kept, so "ab" reads as 'a'.
  return Utf8ToUtf16(*text).front();
}

std::string CharText(char16_t value) {
  return Utf16ToUtf8(std::u16string_view(&value, 1));
}

double FloatFromText(const TValueText& text, double default_value) {
  return IsMissingOrEmpty(text) ? default_value : StrToFloat(std::string(*text));
}

TCurrency CurrencyFromText(const TValueText& text, TCurrency default_value) {
  return IsMissingOrEmpty(text) ? default_value
                                : TCurrency::FromDouble(StrToFloat(std::string(*text)));
}

std::string CurrencyText(TCurrency value) {
  return FloatToStr(value.ToDouble());
}

TDateTime DateTimeFromText(const TValueText& text, TDateTime default_value) {
  // Reads the same fixed text form that WriteDateTime produces with DateTimeToFixedText.
  return IsMissingOrEmpty(text) ? default_value : FixedTextToDateTime(*text);
}

TGUID GuidFromText(const TValueText& text, const TGUID& default_value) {
  if (IsMissingOrEmpty(text)) return default_value;
  // Text that does not parse as a GUID also gives the default, without raising.
  return TGUID::Parse(*text).value_or(default_value);
}

// An empty value is not a default case here: it is decoded and copies nothing. At most data_size
// bytes are copied, and a negative size counts as 0. Example: 10 decoded bytes into a 4-byte
// buffer copies 4 and returns 4.
int32_t BinaryFromText(const TValueText& text, void* data, int32_t data_size) {
  if (!text) return 0;
  const std::vector<uint8_t> bytes = Base64Decode(*text);
  const size_t count = std::min(bytes.size(), static_cast<size_t>(std::max(data_size, 0)));
  if (count > 0) std::memcpy(data, bytes.data(), count);
  return static_cast<int32_t>(count);
}

// --- files ---------------------------------------------------------------------------

[[noreturn]] void RaiseFileError(THalvernFileAction action, const std::string& file_name,
                                 std::error_code error) {
  // Maps the errno-based error to the system's code and text for the message. This function always
  // throws.
  const TSystemError system_error = SystemErrorFromErrno(error.value());
  throw EHalvernPreferencesFileError(action, file_name, system_error.Code, system_error.Text);
}

// 1-based line and column (in bytes, not counting a byte-order mark) of a
// byte offset.
std::pair<int, int> LineAndColumn(std::string_view bytes, size_t offset) {
  // An offset past the end is clamped, so it gives the position after the last byte.
  offset = std::min(offset, bytes.size());
  const std::string_view before = bytes.substr(0, offset);
  int line = 1;
  // A leading byte-order mark does not count towards the first line's columns. With the mark,
  // offset 5 gives column 3 (5 − 3 + 1), and an offset inside the mark gives column 1.
  size_t line_start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? std::min<size_t>(3, offset) : 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, static_cast<int>(offset - line_start) + 1};
}

// Collects pugixml's output into one string, so the document can be written to a file or a stream
// in one piece.
struct TStringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* data, size_t size) override {
    Text.append(static_cast<const char*>(data), size);
  }
};

bool IsEntryElement(const pugi::xml_node& node) {
  // Element names match without regard to ASCII case, so "entry" also counts.
  return node.type() == pugi::node_element && SameTextAscii(node.name(), kEntryElement);
}

// Puts the declaration this store writes in front of the document's root.
void SetDeclaration(pugi::xml_document& document) {
  // Removes every declaration wherever it stands, so the document ends up with exactly one, at the
  // front. The next sibling is taken before a node is removed, because afterwards it is detached.
  for (pugi::xml_node node = document.first_child(); node;) {
    const pugi::xml_node next = node.next_sibling();
    if (node.type() == pugi::node_declaration) document.remove_child(node);
    node = next;
  }
  pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
}

}  // namespace

// --- THalvernAbstractPreferences -------------------------------------------------

TColor THalvernAbstractPreferences::ReadColor(const std::string& name, TColor default_color) {
  // A color is stored as a plain integer and read through the same path as ReadInteger.
  return ReadInteger(name, default_color);
}

void THalvernAbstractPreferences::ReadFont(const std::string& name, TFont& font) {
  // A missing value reaches ApplyFontText as empty text.
  ApplyFontText(ReadString(name, ""), font);
}

void THalvernAbstractPreferences::WriteColor(const std::string& name, TColor color) {
  WriteInteger(name, color);
}

void THalvernAbstractPreferences::WriteFont(const std::string& name, const TFont& font) {
  WriteString(name, FontToText(font));
}

// --- THalvernXMLPreferences ------------------------------------------------------

THalvernXMLPreferences::THalvernXMLPreferences(const std::string& file_name, bool new_file)
    : FFileName(file_name) {
  // Each store starts with a declaration and a Preferences root, so Root is valid even when no
  // file is loaded or the file is missing.
  SetDeclaration(FXMLDocument);
  FXMLDocument.append_child(kRootElement);
  // An empty file name never loads. FlushBuffer never saves such a store either.
  if (!new_file && !file_name.empty()) LoadFile();
  // Set after loading, because reset replaces the document and with it the root.
  FCurrentNode = Root();
}

THalvernXMLPreferences::~THalvernXMLPreferences() {
  try {
    // Unsaved changes are written when the store is destroyed.
    FlushBuffer();
  } catch (const EHalvernException&) {
    // Documented: whoever needs to know calls FlushBuffer before.
  }
}

void THalvernXMLPreferences::LoadFile() {
  std::string bytes;
  const std::error_code error = ReadWholeFile(FFileName, bytes);
  if (error == std::errc::no_such_file_or_directory) return;  // the store stays empty
  // Any read error other than a missing file throws a file error.
  if (error) RaiseFileError(faRead, FFileName, error);
  pugi::xml_document loaded;
  const pugi::xml_parse_result result =
      loaded.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    // pugixml reports a byte offset, which is turned into a 1-based line and column for the error.
    const auto [line, column] = LineAndColumn(bytes, static_cast<size_t>(result.offset));
    throw EHalvernXMLParseError(FFileName, line, column, result.description());
  }
  // The file's own declaration is replaced by this store's, so saves always declare version 1.0
  // and UTF-8.
  SetDeclaration(loaded);
  // Only a successful parse replaces the document. After a parse error the empty document stays.
  FXMLDocument.reset(loaded);
}

// The document element: Preferences for a new store, or whatever top element a loaded file has.
pugi::xml_node THalvernXMLPreferences::Root() const {
  return FXMLDocument.document_element();
}

pugi::xml_node THalvernXMLPreferences::ResolveKey(std::string_view key, bool can_create) {
  // An empty path, like one that begins with a separator, starts at the root.
  const bool from_root = key.empty() || kKeySeparators.find(key.front()) != std::string_view::npos;
  // Otherwise the path starts at the current key. Either separator works, so A/B and A\B name the
  // same key.
  return WalkXmlKeyPath(from_root ? Root() : FCurrentNode, key, kKeySeparators, can_create);
}

// Searches only the current key's direct children, with names matched without regard to ASCII
// case. The first match wins, so duplicate names read the first entry.
pugi::xml_node THalvernXMLPreferences::FindEntry(std::string_view name) const {
  for (pugi::xml_node child : FCurrentNode.children()) {
    const pugi::xml_attribute entry_name = child.attribute(kNameAttribute);
    if (IsEntryElement(child) && entry_name && SameTextAscii(entry_name.value(), name)) {
      return child;
    }
  }
  return {};
}

const char* THalvernXMLPreferences::FindValueText(std::string_view name) const {
  const pugi::xml_attribute value = FindEntry(name).attribute(kValueAttribute);
  // Null when there is no entry or the entry has no Value attribute. An attribute that is present
  // but empty yields empty text, not null.
  return value ? value.value() : nullptr;
}

// Updates the first entry of that name in place, or else appends a new one at the end of the
// current key. The store is marked modified but not yet saved.
void THalvernXMLPreferences::WriteValueText(const std::string& name, const std::string& text) {
  pugi::xml_node entry = FindEntry(name);
  if (!entry) {
    entry = FCurrentNode.append_child(kEntryElement);
    entry.append_attribute(kNameAttribute).set_value(name.c_str());
  }
  pugi::xml_attribute value = entry.attribute(kValueAttribute);
  if (!value) value = entry.append_attribute(kValueAttribute);
  value.set_value(text.c_str());
  FModified = true;
}

// Serialises the whole document with the same indent and flags as a saved file, byte-order mark
// included.
std::string THalvernXMLPreferences::DocumentText() const {
  TStringWriter writer;
  FXMLDocument.save(writer, kIndent, kSaveFlags, pugi::encoding_utf8);
  return std::move(writer.Text);
}

std::unique_ptr<THalvernMemoryStream> THalvernXMLPreferences::AsStream() const {
  const std::string text = DocumentText();
  auto stream = std::make_unique<THalvernMemoryStream>();
  stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  // Rewound so that the caller reads from the first byte.
  stream->SetPosition(0);
  return stream;
}

void THalvernXMLPreferences::FlushBuffer() {
  // Writes only when something changed and a file name is set.
  if (!FModified || FFileName.empty()) return;
  if (const std::error_code error = ReplaceWholeFile(FFileName, DocumentText(), FNewFileMode)) {
    RaiseFileError(faSave, FFileName, error);
  }
  // Cleared only after the file was replaced, so a failed save leaves the changes pending.
  FModified = false;
}

void THalvernXMLPreferences::CloseKey() {
  // Back to the root, with an empty current key text.
  FCurrentNode = Root();
  FCurrentKey.clear();
}

bool THalvernXMLPreferences::CreateKey(const std::string& key) {
  // Creates the missing elements along the path but leaves the current key where it was.
  return static_cast<bool>(ResolveKey(key, true));
}

bool THalvernXMLPreferences::DeleteKey(const std::string& key) {
  const pugi::xml_node node = ResolveKey(key, false);
  // A missing key and the root itself both give false.
  if (!node || node == Root()) return false;
  bool current_is_inside = false;
  // Walks up from the current key to see whether it lies inside the subtree about to go, before
  // removal breaks the parent chain.
  for (pugi::xml_node up = FCurrentNode; up && !current_is_inside; up = up.parent()) {
    current_is_inside = up == node;
  }
  node.parent().remove_child(node);
  FModified = true;
  // The current key's element is gone with the deleted one.
  if (current_is_inside) CloseKey();
  return true;
}

bool THalvernXMLPreferences::DeleteValue(const std::string& name) {
  const pugi::xml_node entry = FindEntry(name);
  if (!entry) return false;
  // Removes only the first matching entry. A later entry with the same name stays and is found
  // next.
  FCurrentNode.remove_child(entry);
  FModified = true;
  return true;
}

bool THalvernXMLPreferences::OpenKey(const std::string& key, bool can_create) {
  const pugi::xml_node node = ResolveKey(key, can_create);
  if (!node) return false;
  FCurrentNode = node;
  // Keeps the key text exactly as given, whether relative or absolute. On failure both fields stay
  // unchanged.
  FCurrentKey = key;
  return true;
}

bool THalvernXMLPreferences::HasSubKeys() {
  return static_cast<bool>(FCurrentNode.first_child());
}

bool THalvernXMLPreferences::KeyExists(const std::string& key) {
  return static_cast<bool>(ResolveKey(key, false));
}

bool THalvernXMLPreferences::ValueExists(const std::string& name) {
  return static_cast<bool>(FindEntry(name));
}

void THalvernXMLPreferences::GetKeyNames(TStringList& strings) {
  strings.clear();
  for (pugi::xml_node child : FCurrentNode.children()) {
    if (child.type() == pugi::node_element && !IsEntryElement(child)) {
      // Entry elements are left out, and the remaining element names are decoded from their XML
      // name form.
      strings.push_back(DecodeXmlName(child.name()));
    }
  }
}

void THalvernXMLPreferences::GetValueNames(TStringList& strings) {
  strings.clear();
  for (pugi::xml_node child : FCurrentNode.children()) {
    const pugi::xml_attribute name = child.attribute(kNameAttribute);
    // Entries without a Name attribute are skipped. Names come in document order.
    if (IsEntryElement(child) && name) strings.push_back(name.value());
  }
}

namespace {

TValueText AsValueText(const char* text) {
  // Keeps null as missing, so the converters fall back to the default.
  return text != nullptr ? TValueText(text) : std::nullopt;
}

}  // namespace

int32_t THalvernXMLPreferences::ReadBinary(const std::string& name, void* data, int32_t data_size) {
  const pugi::xml_node entry = FindEntry(name);
  // Binary data sits in the entry's text content, not in a Value attribute. An entry without text
  // decodes to nothing and returns 0.
  return entry ? BinaryFromText(TValueText(entry.text().get()), data, data_size) : 0;
}

bool THalvernXMLPreferences::ReadBoolean(const std::string& name, bool default_value) {
  return BooleanFromText(AsValueText(FindValueText(name)), default_value);
}

char16_t THalvernXMLPreferences::ReadChar(const std::string& name, char16_t default_value) {
  return CharFromText(AsValueText(FindValueText(name)), default_value);
}

double THalvernXMLPreferences::ReadFloat(const std::string& name, double default_value) {
  return FloatFromText(AsValueText(FindValueText(name)), default_value);
}

TCurrency THalvernXMLPreferences::ReadCurrency(const std::string& name, TCurrency default_value) {
  return CurrencyFromText(AsValueText(FindValueText(name)), default_value);
}

int32_t THalvernXMLPreferences::ReadInteger(const std::string& name, int32_t default_value) {
  return IntegerFromText(AsValueText(FindValueText(name)), default_value);
}

TDateTime THalvernXMLPreferences::ReadDateTime(const std::string& name, TDateTime default_value) {
  return DateTimeFromText(AsValueText(FindValueText(name)), default_value);
}

std::string THalvernXMLPreferences::ReadString(const std::string& name,
                                               const std::string& default_value) {
  const char* text = FindValueText(name);
  // An empty value is returned as empty text, not replaced by the default.
  return text != nullptr ? std::string(text) : default_value;
}

TGUID THalvernXMLPreferences::ReadGuid(const std::string& name, const TGUID& default_value) {
  return GuidFromText(AsValueText(FindValueText(name)), default_value);
}

void THalvernXMLPreferences::WriteBinary(const std::string& name, const void* data,
                                         int32_t data_size) {
  pugi::xml_node entry = FindEntry(name);
  if (!entry) {
    entry = FCurrentNode.append_child(kEntryElement);
    entry.append_attribute(kNameAttribute).set_value(name.c_str());
  }
  const size_t size = static_cast<size_t>(std::max(data_size, 0));
  // Stores Base64 in the entry's text. A later ReadString of the same name finds no Value
  // attribute and gets its default.
  entry.text().set(Base64Encode(static_cast<const uint8_t*>(data), size).c_str());
  FModified = true;
}

void THalvernXMLPreferences::WriteBoolean(const std::string& name, bool value) {
  // Written as 1 or 0, which BooleanFromText reads back through its integer path.
  WriteValueText(name, value ? "1" : "0");
}

void THalvernXMLPreferences::WriteChar(const std::string& name, char16_t value) {
  WriteValueText(name, CharText(value));
}

void THalvernXMLPreferences::WriteFloat(const std::string& name, double value) {
  WriteValueText(name, FloatToStr(value));
}

void THalvernXMLPreferences::WriteCurrency(const std::string& name, TCurrency value) {
  WriteValueText(name, CurrencyText(value));
}

void THalvernXMLPreferences::WriteInteger(const std::string& name, int32_t value) {
  WriteValueText(name, IntToStr(value));
}

void THalvernXMLPreferences::WriteDateTime(const std::string& name, TDateTime value) {
  WriteValueText(name, DateTimeToFixedText(value));
}

void THalvernXMLPreferences::WriteString(const std::string& name, const std::string& value) {
  WriteValueText(name, value);
}

void THalvernXMLPreferences::WriteGuid(const std::string& name, const TGUID& value) {
  WriteValueText(name, value.ToString());
}

// --- THalvernRegistryPreferences -------------------------------------------------

namespace {

// Runs a conversion of the XML store's text forms; any failure gives the default.
template <typename T, typename Convert>
T ConvertOrDefault(const std::optional<std::string>& text, T default_value, Convert convert) {
  // A missing value returns the default without calling the converter.
  if (!text) return default_value;
  try {
    return convert(TValueText(*text), default_value);
  } catch (const EHalvernException&) {
    return default_value;
  }
}

}  // namespace

THalvernRegistryPreferences::THalvernRegistryPreferences(const std::string& root_key)
    : THalvernRegistryPreferences(root_key, RegistryFilePath()) {}

THalvernRegistryPreferences::THalvernRegistryPreferences(const std::string& root_key,
                                                         const std::string& registry_file)
    : FRootKey(root_key), FRegistry(std::make_unique<TRegistryFile>(registry_file)) {}

THalvernRegistryPreferences::~THalvernRegistryPreferences() = default;

std::string THalvernRegistryPreferences::PathOf(std::string_view key) const {
  std::string path = !key.empty() && key.front() == '\\' ? std::string() : FCurrentPath;
  size_t pos = 0;
  // Running through pos == size takes a last segment that has no trailing separator.
  while (pos <= key.size()) {
    size_t end = key.find('\\', pos);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view segment = key.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty()) continue;
    if (!path.empty()) path += '\\';
    path += segment;
  }
  return path;
}

std::string THalvernRegistryPreferences::FullPath(std::string_view path) const {
  // An empty path names the root key itself.
  return path.empty() ? FRootKey : FRootKey + "\\" + std::string(path);
}

std::optional<std::string> THalvernRegistryPreferences::ValueText(const std::string& name) const {
  return FRegistry->ReadValue(FullPath(FCurrentPath), name);
}

void THalvernRegistryPreferences::RaiseReadOnly(const std::string& what_was_asked) const {
  throw EHalvernRegistryReadOnlyError(what_was_asked);
}

void THalvernRegistryPreferences::CloseKey() {
  FCurrentPath.clear();
}

bool THalvernRegistryPreferences::CreateKey(const std::string& key) {
  if (KeyExists(key)) return true;  // nothing to change
  RaiseReadOnly("Schlüssel \"" + PathOf(key) + "\" anlegen");
}

bool THalvernRegistryPreferences::DeleteKey(const std::string& key) {
  RaiseReadOnly("Schlüssel \"" + PathOf(key) + "\" löschen");
}

bool THalvernRegistryPreferences::DeleteValue(const std::string& name) {
  RaiseReadOnly("Wert \"" + name + "\" löschen");
}

bool THalvernRegistryPreferences::OpenKey(const std::string& key, bool can_create) {
  if (!KeyExists(key)) {
    // Creating is impossible here, so a missing key throws when can_create is set. Otherwise it
    // gives false and the current path stays.
    if (can_create) RaiseReadOnly("Schlüssel \"" + PathOf(key) + "\" anlegen");
    return false;
  }
  // The normalised path is stored, so later relative keys build on it.
  FCurrentPath = PathOf(key);
  return true;
}

bool THalvernRegistryPreferences::HasSubKeys() {
  return !FRegistry->KeyNames(FullPath(FCurrentPath)).empty();
}

bool THalvernRegistryPreferences::KeyExists(const std::string& key) {
  // The root key exists even when the file has nothing below it.
  const std::string path = PathOf(key);
  return path.empty() || FRegistry->KeyExists(FullPath(path));
}

bool THalvernRegistryPreferences::ValueExists(const std::string& name) {
  return FRegistry->ValueExists(FullPath(FCurrentPath), name);
}

void THalvernRegistryPreferences::GetKeyNames(TStringList& strings) {
  strings = FRegistry->KeyNames(FullPath(FCurrentPath));
}

void THalvernRegistryPreferences::GetValueNames(TStringList& strings) {
  strings = FRegistry->ValueNames(FullPath(FCurrentPath));
}

int32_t THalvernRegistryPreferences::ReadBinary(const std::string& name, void* data,
                                                int32_t data_size) {
  // The raw value data is decoded by BinaryFromText, as in the XML store. A missing value or a
  // conversion error gives 0.
  return ConvertOrDefault(
      FRegistry->ReadData(FullPath(FCurrentPath), name), int32_t{0},
      [&](const TValueText& text, int32_t) { return BinaryFromText(text, data, data_size); });
}

bool THalvernRegistryPreferences::ReadBoolean(const std::string& name, bool default_value) {
  return ConvertOrDefault(ValueText(name), default_value, BooleanFromText);
}

char16_t THalvernRegistryPreferences::ReadChar(const std::string& name, char16_t default_value) {
  return ConvertOrDefault(ValueText(name), default_value, CharFromText);
}

double THalvernRegistryPreferences::ReadFloat(const std::string& name, double default_value) {
  return ConvertOrDefault(ValueText(name), default_value, FloatFromText);
}

TCurrency THalvernRegistryPreferences::ReadCurrency(const std::string& name,
                                                    TCurrency default_value) {
  return ConvertOrDefault(ValueText(name), default_value, CurrencyFromText);
}

int32_t THalvernRegistryPreferences::ReadInteger(const std::string& name, int32_t default_value) {
  return ConvertOrDefault(ValueText(name), default_value, IntegerFromText);
}

TDateTime THalvernRegistryPreferences::ReadDateTime(const std::string& name,
                                                    TDateTime default_value) {
  return ConvertOrDefault(ValueText(name), default_value, DateTimeFromText);
}

std::string THalvernRegistryPreferences::ReadString(const std::string& name,
                                                    const std::string& default_value) {
  // A string needs no conversion and has no error path, so an empty value stays empty.
  return ValueText(name).value_or(default_value);
}

TGUID THalvernRegistryPreferences::ReadGuid(const std::string& name, const TGUID& default_value) {
  return ConvertOrDefault(ValueText(name), default_value, GuidFromText);
}

void THalvernRegistryPreferences::WriteBinary(const std::string& name, const void*, int32_t) {
  // Every write throws, and the value passed in is ignored.
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteBoolean(const std::string& name, bool) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteChar(const std::string& name, char16_t) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteFloat(const std::string& name, double) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteCurrency(const std::string& name, TCurrency) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteInteger(const std::string& name, int32_t) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteDateTime(const std::string& name, TDateTime) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteString(const std::string& name, const std::string&) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}

void THalvernRegistryPreferences::WriteGuid(const std::string& name, const TGUID&) {
  RaiseReadOnly("Wert \"" + name + "\" schreiben");
}
