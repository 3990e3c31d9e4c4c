// The preferences store: a registry-like tree of named keys, each holding
// named, typed values, with a current key that relative key paths start from.
//
// THalvernAbstractPreferences is the interface. THalvernXMLPreferences keeps
// the tree in an XML file (the gateway's configuration file, the log
// facility's configuration); THalvernRegistryPreferences reads the registry
// stand-in and refuses every change.
//
// Key paths are separated by "\" or "/" in the XML store and by "\" in the
// registry; a path beginning with a separator starts at the root, any other
// at the current key. Key and value names compare case-insensitively for the
// letters A-Z only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "foundation/HalvernCurrency.h"
#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGraphics.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStringList.h"

class TRegistryFile;

// --- errors --------------------------------------------------------------------

// The messages of the errors below, before their values are filled in.
inline constexpr const char* kXMLParseErrorText =
    "Die Datei \"%s\" enthält kein gültiges XML (Zeile %d, Spalte %d): %s";
inline constexpr const char* kFileReadErrorText =
    "Die Datei \"%s\" kann nicht gelesen werden (Fehlercode: %d).\r\n%s";
inline constexpr const char* kFileSaveErrorText =
    "Die Datei \"%s\" kann nicht gespeichert werden (Fehlercode: %d).\r\n%s";

// A preferences file that is not well-formed XML. The message names the file
// and the line and column (1-based, counted in bytes) of the fault.
class EHalvernXMLParseError : public EHalvernException {
 public:
  EHalvernXMLParseError(const std::string& file_name, int line, int column,
                        const std::string& description);

  const std::string& FileName() const { return FFileName; }
  int Line() const { return FLine; }
  int Column() const { return FColumn; }
  // The XML library's reason, without file and place.
  const std::string& Description() const { return FDescription; }

 private:
  std::string FFileName;
  int FLine;
  int FColumn;
  std::string FDescription;
};

enum THalvernFileAction { faRead, faSave };

// A preferences file that cannot be read or saved, with the system's error
// code (Windows numbering) and text.
class EHalvernPreferencesFileError : public EHalvernException {
 public:
  EHalvernPreferencesFileError(THalvernFileAction action, const std::string& file_name,
                               uint32_t error_code, const std::string& error_msg);

  const std::string& FileName() const { return FFileName; }
  uint32_t ErrorCode() const { return FErrorCode; }

 private:
  std::string FFileName;
  uint32_t FErrorCode;
};

// A change asked of the read-only registry stand-in.
class EHalvernRegistryReadOnlyError : public EHalvernException {
 public:
  explicit EHalvernRegistryReadOnlyError(const std::string& what_was_asked);
};

// --- the interface -------------------------------------------------------------

class THalvernAbstractPreferences {
 public:
  THalvernAbstractPreferences() = default;
  THalvernAbstractPreferences(const THalvernAbstractPreferences&) = delete;
  THalvernAbstractPreferences& operator=(const THalvernAbstractPreferences&) = delete;
  virtual ~THalvernAbstractPreferences() = default;

  // Writes pending changes to the store's medium; the base has none.
  virtual void FlushBuffer() {}
  virtual void CloseKey() = 0;
  virtual bool CreateKey(const std::string& key) = 0;
  virtual bool DeleteKey(const std::string& key) = 0;
  virtual bool DeleteValue(const std::string& name) = 0;
  virtual bool OpenKey(const std::string& key, bool can_create) = 0;
  virtual bool HasSubKeys() = 0;
  virtual bool KeyExists(const std::string& key) = 0;
  virtual bool ValueExists(const std::string& name) = 0;
  virtual void GetKeyNames(TStringList& strings) = 0;
  virtual void GetValueNames(TStringList& strings) = 0;

  // Copies at most `data_size` bytes of the value into `data`; returns how
  // many were copied (0 when the value is missing).
  virtual int32_t ReadBinary(const std::string& name, void* data, int32_t data_size) = 0;
  virtual bool ReadBoolean(const std::string& name, bool default_value) = 0;
  virtual char16_t ReadChar(const std::string& name, char16_t default_value) = 0;
  virtual double ReadFloat(const std::string& name, double default_value) = 0;
  virtual TCurrency ReadCurrency(const std::string& name, TCurrency default_value) = 0;
  virtual int32_t ReadInteger(const std::string& name, int32_t default_value) = 0;
  virtual TDateTime ReadDateTime(const std::string& name, TDateTime default_value) = 0;
  virtual std::string ReadString(const std::string& name, const std::string& default_value) = 0;
  virtual TGUID ReadGuid(const std::string& name, const TGUID& default_value) = 0;
  // ReadInteger.
  virtual TColor ReadColor(const std::string& name, TColor default_color);
  // Applies the stored font text ("Tahoma, 10, $FF, [Bold,Italic]") to
  // `font`; parts that are missing or do not convert leave it unchanged.
  virtual void ReadFont(const std::string& name, TFont& font);

  virtual void WriteBinary(const std::string& name, const void* data, int32_t data_size) = 0;
  virtual void WriteBoolean(const std::string& name, bool value) = 0;
  virtual void WriteChar(const std::string& name, char16_t value) = 0;
  virtual void WriteFloat(const std::string& name, double value) = 0;
  virtual void WriteCurrency(const std::string& name, TCurrency value) = 0;
  virtual void WriteInteger(const std::string& name, int32_t value) = 0;
  virtual void WriteDateTime(const std::string& name, TDateTime value) = 0;
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  virtual void WriteGuid(const std::string& name, const TGUID& value) = 0;
  // WriteInteger.
  virtual void WriteColor(const std::string& name, TColor color);
  // WriteString of the font text.
  virtual void WriteFont(const std::string& name, const TFont& font);
};

// --- the XML store -------------------------------------------------------------

// The file is UTF-8 with a byte-order mark, an XML declaration, and one
// element per line indented by two spaces:
//
//   <Preferences>
//     <InfoServerConfiguration>
//       <Entry Name="ServerPort" Value="8100" />
//
// A key is an element named after it (escaped as in platform/XmlNames.h), a
// value an "Entry" element with "Name" and "Value"; binary values keep their
// Base64 text as the content of the "Entry" element.
class THalvernXMLPreferences : public THalvernAbstractPreferences {
 public:
  // With `new_file` false an existing file is loaded (with or without a
  // byte-order mark); a malformed one raises EHalvernXMLParseError, an
  // unreadable one EHalvernPreferencesFileError. Otherwise, and when the file
  // does not exist, the store starts with an empty root element
  // "Preferences".
  THalvernXMLPreferences(const std::string& file_name, bool new_file);
  // Flushes. A destructor cannot raise, so a failed save is lost here:
  // callers that must know call FlushBuffer first.
  ~THalvernXMLPreferences() override;

  const std::string& CurrentKey() const { return FCurrentKey; }
  const std::string& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  // The document as it would be saved, in a new stream owned by the caller.
  std::unique_ptr<THalvernMemoryStream> AsStream() const;

  // Permissions of a file that the store creates (before the umask); an
  // existing file keeps its own. 0666 unless set, so that a store holding a
  // secret can ask for 0600.
  void SetNewFileMode(mode_t mode) { FNewFileMode = mode; }

  // When modified and a file name is set: saves the document to a temporary
  // file in the same folder and renames it over the file, so a failed save
  // leaves the old file whole. Raises EHalvernPreferencesFileError.
  void FlushBuffer() override;
  void CloseKey() override;
  bool CreateKey(const std::string& key) override;
  // The root element itself cannot be deleted. When the current key lies in
  // the deleted part, the root becomes the current key.
  bool DeleteKey(const std::string& key) override;
  bool DeleteValue(const std::string& name) override;
  bool OpenKey(const std::string& key, bool can_create) override;
  // True when the current key holds sub-keys or values.
  bool HasSubKeys() override;
  bool KeyExists(const std::string& key) override;
  bool ValueExists(const std::string& name) override;
  void GetKeyNames(TStringList& strings) override;
  void GetValueNames(TStringList& strings) override;

  // Reads of texts that do not convert raise EConvertError (Integer, Boolean,
  // Float, Currency, DateTime, Binary); a missing or empty value gives the
  // default; a Guid that does not convert gives the default.
  int32_t ReadBinary(const std::string& name, void* data, int32_t data_size) override;
  bool ReadBoolean(const std::string& name, bool default_value) override;
  char16_t ReadChar(const std::string& name, char16_t default_value) override;
  double ReadFloat(const std::string& name, double default_value) override;
  TCurrency ReadCurrency(const std::string& name, TCurrency default_value) override;
  int32_t ReadInteger(const std::string& name, int32_t default_value) override;
  TDateTime ReadDateTime(const std::string& name, TDateTime default_value) override;
  std::string ReadString(const std::string& name, const std::string& default_value) override;
  TGUID ReadGuid(const std::string& name, const TGUID& default_value) override;

  void WriteBinary(const std::string& name, const void* data, int32_t data_size) override;
  void WriteBoolean(const std::string& name, bool value) override;
  void WriteChar(const std::string& name, char16_t value) override;
  void WriteFloat(const std::string& name, double value) override;
  void WriteCurrency(const std::string& name, TCurrency value) override;
  void WriteInteger(const std::string& name, int32_t value) override;
  void WriteDateTime(const std::string& name, TDateTime value) override;
  void WriteString(const std::string& name, const std::string& value) override;
  void WriteGuid(const std::string& name, const TGUID& value) override;

 private:
  void LoadFile();
  pugi::xml_node Root() const;
  pugi::xml_node ResolveKey(std::string_view key, bool can_create);
  pugi::xml_node FindEntry(std::string_view name) const;
  // The "Value" text of the entry, or nothing when the entry or its "Value"
  // is missing.
  const char* FindValueText(std::string_view name) const;
  void WriteValueText(const std::string& name, const std::string& text);
  std::string DocumentText() const;

  std::string FCurrentKey;
  pugi::xml_node FCurrentNode;
  std::string FFileName;
  bool FModified = false;
  pugi::xml_document FXMLDocument;
  mode_t FNewFileMode = 0666;
};

// --- the registry --------------------------------------------------------------

// Reads the registry stand-in below one root key ("HKEY_LOCAL_MACHINE"). The
// values are kept in the XML store's text forms; a read that fails for any
// reason (missing, wrong form) gives the default. Every change raises
// EHalvernRegistryReadOnlyError, and so does OpenKey with creation of a key
// that does not exist.
class THalvernRegistryPreferences : public THalvernAbstractPreferences {
 public:
  // Reads the registry file once, from RegistryFilePath() unless given.
  explicit THalvernRegistryPreferences(const std::string& root_key);
  THalvernRegistryPreferences(const std::string& root_key, const std::string& registry_file);
  ~THalvernRegistryPreferences() override;

  // The current key's path below the root key, segments joined by "\".
  const std::string& GetCurrentKey() const { return FCurrentPath; }

  void CloseKey() override;
  bool CreateKey(const std::string& key) override;
  bool DeleteKey(const std::string& key) override;
  bool DeleteValue(const std::string& name) override;
  bool OpenKey(const std::string& key, bool can_create) override;
  // True when the current key has sub-keys (values do not count).
  bool HasSubKeys() override;
  bool KeyExists(const std::string& key) override;
  bool ValueExists(const std::string& name) override;
  void GetKeyNames(TStringList& strings) override;
  void GetValueNames(TStringList& strings) override;

  int32_t ReadBinary(const std::string& name, void* data, int32_t data_size) override;
  bool ReadBoolean(const std::string& name, bool default_value) override;
  char16_t ReadChar(const std::string& name, char16_t default_value) override;
  double ReadFloat(const std::string& name, double default_value) override;
  TCurrency ReadCurrency(const std::string& name, TCurrency default_value) override;
  int32_t ReadInteger(const std::string& name, int32_t default_value) override;
  TDateTime ReadDateTime(const std::string& name, TDateTime default_value) override;
  std::string ReadString(const std::string& name, const std::string& default_value) override;
  TGUID ReadGuid(const std::string& name, const TGUID& default_value) override;

  void WriteBinary(const std::string& name, const void* data, int32_t data_size) override;
  void WriteBoolean(const std::string& name, bool value) override;
  void WriteChar(const std::string& name, char16_t value) override;
  void WriteFloat(const std::string& name, double value) override;
  void WriteCurrency(const std::string& name, TCurrency value) override;
  void WriteInteger(const std::string& name, int32_t value) override;
  void WriteDateTime(const std::string& name, TDateTime value) override;
  void WriteString(const std::string& name, const std::string& value) override;
  void WriteGuid(const std::string& name, const TGUID& value) override;

 private:
  // The current path with `key` applied: from the root when it begins with
  // "\", else below the current key.
  std::string PathOf(std::string_view key) const;
  // The path as the registry file addresses it, with the root key in front.
  std::string FullPath(std::string_view path) const;
  // The value's "Value" text; nothing when missing.
  std::optional<std::string> ValueText(const std::string& name) const;
  [[noreturn]] void RaiseReadOnly(const std::string& what_was_asked) const;

  std::string FRootKey;
  std::string FCurrentPath;
  std::unique_ptr<TRegistryFile> FRegistry;
};
