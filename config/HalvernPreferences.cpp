#include "config/HalvernPreferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "platform/Registry.h"
#include "platform/SystemError.h"
#include "platform/XmlNames.h"

// --- errors --------------------------------------------------------------------

EHalvernXMLParseError::EHalvernXMLParseError(const std::string& file_name, int line, int column,
                                             const std::string& description)
    : EHalvernException("Die Datei \"" + file_name + "\" enthält kein gültiges XML (Zeile " +
                        std::to_string(line) + ", Spalte " + std::to_string(column) +
                        "): " + description),
      FFileName(file_name),
      FLine(line),
      FColumn(column) {}

EHalvernPreferencesFileError::EHalvernPreferencesFileError(THalvernFileAction action,
                                                           const std::string& file_name,
                                                           uint32_t error_code,
                                                           const std::string& error_msg)
    : EHalvernException("Die Datei \"" + file_name + "\" kann nicht " +
                        (action == faRead ? "gelesen" : "gespeichert") + " werden (Fehlercode: " +
                        std::to_string(error_code) + ").\r\n" + error_msg),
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
constexpr unsigned kSaveFlags = pugi::format_indent | pugi::format_write_bom;

using TValueText = std::optional<std::string_view>;

bool IsMissingOrEmpty(const TValueText& text) {
  return !text || text->empty();
}

// --- Base64 (RFC 4648 alphabet, "=" padding) -------------------------------------

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const uint8_t* data, size_t size) {
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t count = std::min<size_t>(3, size - i);
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (count > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (count > 2) group |= data[i + 2];
    for (size_t j = 0; j < 4; ++j) {
      text += j <= count ? kBase64Alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return text;
}

int Base64Value(char c) {
  const char* found = std::strchr(kBase64Alphabet, c);
  return c != '\0' && found != nullptr ? static_cast<int>(found - kBase64Alphabet) : -1;
}

[[noreturn]] void RaiseBadBase64(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid Base64 text");
}

// Line breaks and blanks between the characters are skipped, so that a
// value wrapped by hand still reads.
std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int pending = 0;  // characters in `group`
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding > 0) RaiseBadBase64(text);
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++pending == 4) {
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      bytes.push_back(static_cast<uint8_t>(group >> 8));
      bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      pending = 0;
    }
  }
  // A final group of 2 or 3 characters carries 1 or 2 bytes and is padded to 4.
  if (pending == 1 || (pending == 0 && padding != 0) || (pending > 0 && pending + padding != 4)) {
    RaiseBadBase64(text);
  }
  if (pending >= 2) bytes.push_back(static_cast<uint8_t>(group >> (pending == 2 ? 4 : 10)));
  if (pending == 3) bytes.push_back(static_cast<uint8_t>(group >> 2));
  return bytes;
}

// --- text forms of the value types -------------------------------------------------

int32_t IntegerFromText(const TValueText& text, int32_t default_value) {
  return IsMissingOrEmpty(text) ? default_value : StrToInt(std::string(*text));
}

bool BooleanFromText(const TValueText& text, bool default_value) {
  // Any integer counts; only its low byte decides, as a stored Boolean byte would.
  return (IntegerFromText(text, default_value ? 1 : 0) & 0xFF) != 0;
}

char16_t CharFromText(const TValueText& text, char16_t default_value) {
  if (IsMissingOrEmpty(text)) return default_value;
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

std::string DateTimeText(TDateTime value) {
  const THalvernDateParts parts = DecodeDateTime(value);
  char text[96];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", parts.Year, parts.Month,
                parts.Day, parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
  return text;
}

// `count` characters from the 1-based position `first`, as far as the text reaches.
std::string TextAt(std::string_view text, size_t first, size_t count) {
  return first - 1 < text.size() ? std::string(text.substr(first - 1, count)) : std::string();
}

int IntegerOrZero(const std::string& text) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

// The fields sit at fixed places of "yyyy-mm-ddThh:nn:ss.zzzZ"; shorter texts
// leave the later fields at their defaults.
TDateTime DateTimeFromFixedPlaces(std::string_view text) {
  THalvernDateParts parts;
  parts.Year = StrToInt(TextAt(text, 1, 4));
  parts.Month = text.size() >= 5 ? StrToInt(TextAt(text, 6, 2)) : 1;
  parts.Day = text.size() >= 8 ? StrToInt(TextAt(text, 9, 2)) : 1;
  if (text.size() >= 12) {
    parts.Hour = StrToInt(TextAt(text, 12, 2));
    parts.Minute = StrToInt(TextAt(text, 15, 2));
    if (text.size() >= 19) parts.Second = IntegerOrZero(TextAt(text, 18, 2));
    if (text.size() > 20 && text[19] == '.') {
      size_t end = text.find('Z', 20);
      if (end == std::string_view::npos) end = text.find('+', 20);
      if (end == std::string_view::npos) end = text.find('-', 20);
      if (end != std::string_view::npos) {
        parts.Millisecond = IntegerOrZero(std::string(text.substr(20, end - 20)));
      }
    }
  }
  if (parts.Year == 0 && parts.Month == 0 && parts.Day == 0 && parts.Hour == 0 &&
      parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0) {
    return 0;
  }
  return EncodeDateTime(parts);
}

TDateTime DateTimeFromText(const TValueText& text, TDateTime default_value) {
  return IsMissingOrEmpty(text) ? default_value : DateTimeFromFixedPlaces(*text);
}

TGUID GuidFromText(const TValueText& text, const TGUID& default_value) {
  if (IsMissingOrEmpty(text)) return default_value;
  return TGUID::Parse(*text).value_or(default_value);
}

int32_t BinaryFromText(const TValueText& text, void* data, int32_t data_size) {
  if (!text) return 0;
  const std::vector<uint8_t> bytes = Base64Decode(*text);
  const size_t count = std::min(bytes.size(), static_cast<size_t>(std::max(data_size, 0)));
  if (count > 0) std::memcpy(data, bytes.data(), count);
  return static_cast<int32_t>(count);
}

// --- font text ---------------------------------------------------------------------

struct TFontStyleName {
  TFontStyle Style;
  const char* Name;
};
constexpr TFontStyleName kFontStyleNames[] = {
    {fsBold, "Bold"}, {fsItalic, "Italic"}, {fsUnderline, "Underline"}, {fsStrikeOut, "StrikeOut"}};

std::string FontText(const TFont& font) {
  std::string styles;
  for (const TFontStyleName& style : kFontStyleNames) {
    if ((font.Style & style.Style) == 0) continue;
    if (!styles.empty()) styles += ',';
    styles += style.Name;
  }
  char colour[16];
  std::snprintf(colour, sizeof colour, "%X", static_cast<uint32_t>(font.Color));
  return font.Name + ", " + IntToStr(font.Size) + ", $" + colour + ", [" + styles + "]";
}

std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Takes the text up to the first "," or ";" off the front of `rest`, trimmed.
std::string_view TakePart(std::string_view& rest) {
  const size_t end = rest.find_first_of(",;");
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return TrimControls(part);
}

uint8_t FontStyleFromText(std::string_view text) {
  std::string names;
  for (const char c : text) {
    if (c != '[' && c != ']' && c != '(' && c != ')') names += c;
  }
  uint8_t style = 0;
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::string_view name = TakePart(rest);
    for (const TFontStyleName& known : kFontStyleNames) {
      if (SameTextAscii(name, known.Name)) style |= known.Style;
    }
  }
  return style;
}

// Name, size, colour and style, separated by "," or ";"; the style is the
// rest of the text, since it holds separators of its own.
void ApplyFontText(std::string_view text, TFont& font) {
  std::string_view rest = text;
  const std::string_view name = TakePart(rest);
  const std::string_view size = TakePart(rest);
  const std::string_view colour = TakePart(rest);
  const std::string_view style = TrimControls(rest);
  int32_t number = 0;
  if (!name.empty()) font.Name = std::string(name);
  if (!size.empty() && TryStrToInt(std::string(size), number)) font.Size = number;
  if (!colour.empty() && TryStrToInt(std::string(colour), number)) font.Color = number;
  if (!style.empty()) font.Style = FontStyleFromText(style);
}

// --- files ---------------------------------------------------------------------------

[[noreturn]] void RaiseFileError(THalvernFileAction action, const std::string& file_name,
                                 int errno_value) {
  const TSystemError error = SystemErrorFromErrno(errno_value);
  throw EHalvernPreferencesFileError(action, file_name, error.Code, error.Text);
}

// The whole file; false when it does not exist.
bool ReadFileBytes(const std::string& file_name, std::string& bytes) {
  const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    RaiseFileError(faRead, file_name, errno);
  }
  struct stat status {};
  int error = fstat(fd, &status) != 0 ? errno : (S_ISDIR(status.st_mode) ? EISDIR : 0);
  char buffer[65536];
  while (error == 0) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0 && errno != EINTR) error = errno;
    if (count > 0) bytes.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  if (error != 0) RaiseFileError(faRead, file_name, error);
  return true;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

// Makes the rename durable; a failure here loses nothing that was saved.
void SyncFolderOf(const std::string& file_name) {
  const std::string folder = std::filesystem::path(file_name).parent_path().string();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Creates a new temporary file next to `target`; returns its descriptor.
int CreateTemporaryFile(const std::string& target, mode_t mode, std::string& temp_name,
                        const std::string& file_name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    temp_name = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt >= 100) RaiseFileError(faSave, file_name, errno);
  }
}

// Replaces the file's content so that readers see either the old or the new
// file, never a part: the bytes go to a temporary file in the same folder,
// which is then renamed over the file. An existing file keeps its
// permissions; a new one gets `new_file_mode` minus the umask. A symbolic
// link stays in place and the file it names is replaced.
void ReplaceFileContents(const std::string& file_name, std::string_view bytes,
                         mode_t new_file_mode) {
  std::string target = file_name;
  std::error_code ignored;
  if (std::filesystem::is_symlink(file_name, ignored)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(file_name, ignored);
    if (!ignored) target = resolved.string();
  }
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) RaiseFileError(faSave, file_name, EISDIR);

  std::string temp_name;
  const int fd = CreateTemporaryFile(target, exists ? 0600 : new_file_mode, temp_name, file_name);
  int error = 0;
  if (exists && fchmod(fd, status.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp_name.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp_name.c_str());
    RaiseFileError(faSave, file_name, error);
  }
  SyncFolderOf(target);
}

// 1-based line and column (in bytes, not counting a byte-order mark) of a
// byte offset.
std::pair<int, int> LineAndColumn(std::string_view bytes, size_t offset) {
  offset = std::min(offset, bytes.size());
  const std::string_view before = bytes.substr(0, offset);
  int line = 1;
  size_t line_start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? std::min<size_t>(3, offset) : 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, static_cast<int>(offset - line_start) + 1};
}

struct TStringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void* data, size_t size) override {
    Text.append(static_cast<const char*>(data), size);
  }
};

bool IsKeySeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsEntryElement(const pugi::xml_node& node) {
  return node.type() == pugi::node_element && SameTextAscii(node.name(), kEntryElement);
}

// Puts the declaration this store writes in front of the document's root.
void SetDeclaration(pugi::xml_document& document) {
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
  return ReadInteger(name, default_color);
}

void THalvernAbstractPreferences::ReadFont(const std::string& name, TFont& font) {
  ApplyFontText(ReadString(name, ""), font);
}

void THalvernAbstractPreferences::WriteColor(const std::string& name, TColor color) {
  WriteInteger(name, color);
}

void THalvernAbstractPreferences::WriteFont(const std::string& name, const TFont& font) {
  WriteString(name, FontText(font));
}

// --- THalvernXMLPreferences ------------------------------------------------------

THalvernXMLPreferences::THalvernXMLPreferences(const std::string& file_name, bool new_file)
    : FFileName(file_name) {
  SetDeclaration(FXMLDocument);
  FXMLDocument.append_child(kRootElement);
  if (!new_file && !file_name.empty()) LoadFile();
  FCurrentNode = Root();
}

THalvernXMLPreferences::~THalvernXMLPreferences() {
  try {
    FlushBuffer();
  } catch (const EHalvernException&) {
    // Documented: whoever needs to know calls FlushBuffer before.
  }
}

void THalvernXMLPreferences::LoadFile() {
  std::string bytes;
  if (!ReadFileBytes(FFileName, bytes)) return;
  pugi::xml_document loaded;
  const pugi::xml_parse_result result =
      loaded.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    const auto [line, column] = LineAndColumn(bytes, static_cast<size_t>(result.offset));
    throw EHalvernXMLParseError(FFileName, line, column, result.description());
  }
  SetDeclaration(loaded);
  FXMLDocument.reset(loaded);
}

pugi::xml_node THalvernXMLPreferences::Root() const {
  return FXMLDocument.document_element();
}

pugi::xml_node THalvernXMLPreferences::ResolveKey(std::string_view key, bool can_create) {
  if (key.empty()) return Root();
  pugi::xml_node node = IsKeySeparator(key.front()) ? Root() : FCurrentNode;
  size_t pos = 0;
  while (pos < key.size()) {
    size_t end = pos;
    while (end < key.size() && !IsKeySeparator(key[end])) ++end;
    const std::string_view segment = key.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty()) continue;
    pugi::xml_node found;
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element && ElementNameIsKey(child.name(), segment)) {
        found = child;
        break;
      }
    }
    if (!found && can_create) found = node.append_child(EncodeXmlName(segment).c_str());
    if (!found) return {};
    node = found;
  }
  return node;
}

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
  return value ? value.value() : nullptr;
}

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

std::string THalvernXMLPreferences::DocumentText() const {
  TStringWriter writer;
  FXMLDocument.save(writer, kIndent, kSaveFlags, pugi::encoding_utf8);
  return std::move(writer.Text);
}

std::unique_ptr<THalvernMemoryStream> THalvernXMLPreferences::AsStream() const {
  const std::string text = DocumentText();
  auto stream = std::make_unique<THalvernMemoryStream>();
  stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  stream->SetPosition(0);
  return stream;
}

void THalvernXMLPreferences::FlushBuffer() {
  if (!FModified || FFileName.empty()) return;
  ReplaceFileContents(FFileName, DocumentText(), FNewFileMode);
  FModified = false;
}

void THalvernXMLPreferences::CloseKey() {
  FCurrentNode = Root();
  FCurrentKey.clear();
}

bool THalvernXMLPreferences::CreateKey(const std::string& key) {
  return static_cast<bool>(ResolveKey(key, true));
}

bool THalvernXMLPreferences::DeleteKey(const std::string& key) {
  const pugi::xml_node node = ResolveKey(key, false);
  if (!node || node == Root()) return false;
  bool current_is_inside = false;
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
  FCurrentNode.remove_child(entry);
  FModified = true;
  return true;
}

bool THalvernXMLPreferences::OpenKey(const std::string& key, bool can_create) {
  const pugi::xml_node node = ResolveKey(key, can_create);
  if (!node) return false;
  FCurrentNode = node;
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
      strings.push_back(DecodeXmlName(child.name()));
    }
  }
}

void THalvernXMLPreferences::GetValueNames(TStringList& strings) {
  strings.clear();
  for (pugi::xml_node child : FCurrentNode.children()) {
    const pugi::xml_attribute name = child.attribute(kNameAttribute);
    if (IsEntryElement(child) && name) strings.push_back(name.value());
  }
}

namespace {

TValueText AsValueText(const char* text) {
  return text != nullptr ? TValueText(text) : std::nullopt;
}

}  // namespace

int32_t THalvernXMLPreferences::ReadBinary(const std::string& name, void* data, int32_t data_size) {
  const pugi::xml_node entry = FindEntry(name);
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
  entry.text().set(Base64Encode(static_cast<const uint8_t*>(data), size).c_str());
  FModified = true;
}

void THalvernXMLPreferences::WriteBoolean(const std::string& name, bool value) {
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
  WriteValueText(name, DateTimeText(value));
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
    if (can_create) RaiseReadOnly("Schlüssel \"" + PathOf(key) + "\" anlegen");
    return false;
  }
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
  return ValueText(name).value_or(default_value);
}

TGUID THalvernRegistryPreferences::ReadGuid(const std::string& name, const TGUID& default_value) {
  return ConvertOrDefault(ValueText(name), default_value, GuidFromText);
}

void THalvernRegistryPreferences::WriteBinary(const std::string& name, const void*, int32_t) {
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
