// The exception hierarchy of the foundation library.
//
// Every error the library raises derives from EHalvernException, so that a
// caller that hands outside bytes to a reader can catch one type. The
// run-time errors that a Delphi-style platform would raise (conversion,
// invalid cast, stream errors) are part of the same tree here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/HalvernBuiltInText.h"

class EHalvernException : public std::runtime_error {
 public:
  explicit EHalvernException(const std::string& message) : std::runtime_error(message) {}
};

// --- run-time library errors ---------------------------------------------

// A text that does not convert to the requested value ("'x' is not a valid integer value").
class EConvertError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

// A typed access to a value of another class.
class EInvalidCast : public EHalvernException {
 public:
  EInvalidCast() : EHalvernException("Invalid class typecast") {}
};

// An enumeration or set identifier that the property's type does not have.
class EPropertyConvertError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

// Failures of the stream classes (memory, buffer, file and zip streams).
class EStreamError : public EHalvernException {
  using EHalvernException::EHalvernException;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};

// Corrupt or truncated compressed data, or a failure inside zlib.
class EHalvernZipError : public EStreamError {
  using EStreamError::EStreamError;
};

// --- object model ------------------------------------------------------------

class EHalvernAssignError : public EHalvernException {
 public:
  EHalvernAssignError() : EHalvernException("Inhaltszweisung wird nicht unterstützt.") {}
};

class EHalvernStaticClassError : public EHalvernException {
 public:
  explicit EHalvernStaticClassError(const std::string& class_name)
      : EHalvernException("Eine Instanz der Klasse \"" + class_name +
                          "\" darf nicht abgelegt werden.") {}
};

class EHalvernSingletonError : public EHalvernException {
 public:
  explicit EHalvernSingletonError(const std::string& class_name)
      : EHalvernException("Eine zweite Instanz der Klasse \"" + class_name +
                          "\" ist nicht erlaubt.") {}
};

// --- streaming ---------------------------------------------------------------

inline constexpr const char* kHalvernNotAllDataRead = "Es konnten nicht alle Daten gelesen werden.";
inline constexpr const char* kHalvernNotAllDataWritten =
    "Es konnten nicht alle Daten geschrieben werden.";

class EHalvernPersistentError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

class EHalvernReaderError : public EHalvernException {
 public:
  EHalvernReaderError() : EHalvernException(kHalvernNotAllDataRead) {}
};

// Data that would take the reader past its read limit (THalvernReader::SetReadLimit):
// raised before the bytes are read or room is made for them.
inline constexpr const char* kHalvernReadLimitText =
    "Die empfangenen Daten überschreiten die erlaubte Größe von %d Bytes.";

class EHalvernReadLimitError : public EHalvernException {
 public:
  explicit EHalvernReadLimitError(int64_t limit)
      : EHalvernException(HalvernBuiltInFormat(kHalvernReadLimitText, {std::to_string(limit)})) {}
};

class EHalvernWriterError : public EHalvernException {
 public:
  EHalvernWriterError() : EHalvernException(kHalvernNotAllDataWritten) {}
};

// The buffered stream writer could not hand its buffer to the base stream.
class EHalvernStreamWriterError : public EHalvernException {
 public:
  EHalvernStreamWriterError() : EHalvernException(kHalvernNotAllDataWritten) {}
};

// A progress handler asked to stop a transfer.
class EHalvernStreamAbort : public EHalvernException {
 public:
  EHalvernStreamAbort() : EHalvernException("Datentransfer wurde vorzeitig abgebrochen.") {}
};

// --- operating system --------------------------------------------------------

// The message of EHalvernWin32Error: the code, a line break, the system's text.
inline constexpr const char* kHalvernSystemErrorText = "Systemfehler (Fehlercode: %d).\r\n%s";

// An operating-system failure with its (Windows-numbered) code and the system's text.
class EHalvernWin32Error : public EHalvernException {
 public:
  EHalvernWin32Error(uint32_t error_code, const std::string& error_msg)
      : EHalvernException(
            HalvernBuiltInFormat(kHalvernSystemErrorText, {std::to_string(error_code), error_msg})),
        FErrorCode(error_code),
        FErrorMsg(error_msg) {}

  uint32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMsg() const { return FErrorMsg; }

 private:
  uint32_t FErrorCode;
  std::string FErrorMsg;
};

class EHalvernFileHandleError : public EHalvernWin32Error {
  using EHalvernWin32Error::EHalvernWin32Error;
};

// --- collections -------------------------------------------------------------

class EHalvernCollectionError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

class EHalvernMapError : public EHalvernException {
  using EHalvernException::EHalvernException;
};
