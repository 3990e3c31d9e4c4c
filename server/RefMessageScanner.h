// TRefMessageScanner: where one message of a client ends, found from its
// bytes as they arrive, before any of its values is read.
//
// The server runs a message's command only once the message is whole, so a
// client that stops in the middle of one holds a buffer, never a thread. The
// scanner walks the message's layout without building its values: each
// text, block and value is taken whole or not at all, so a scan that stops
// for missing bytes goes on from the same place when more have come, and a
// message of many values costs one walk however it is cut into pieces. A
// size is checked against the message's cap as soon as its count is there,
// so a message above its cap is refused before the rest of it arrives.
//
// Two kinds of message. A command: its byte and the values that follow it
// (login's three texts, the session of logoff, call and keep-alive, nothing
// for ping and for the end byte 0). A call's request: service, request
// identifier and its typed values. A request value that holds an object is
// refused: no service of this server takes one, and an object's size cannot
// be known without reading it. An empty object (identifier 0) is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Whether `command` opens an exchange of the conversation (0 to 5).
bool RefIsCommand(uint8_t command);

class TRefMessageScanner {
 public:
  // For the message that starts with `command`, which RefIsCommand accepts.
  static TRefMessageScanner ForCommand(uint8_t command);
  // For a call's request of at most `max_bytes`.
  static TRefMessageScanner ForRequest(int64_t max_bytes);

  // `bytes` holds the message from its first byte on: what the last scan
  // saw and possibly more. The message's size once its last byte is there,
  // nothing before; bytes after the message are left alone. Raises
  // EHalvernReadLimitError for a message or login text above its cap and
  // EHalvernPersistentError for a value this server does not read.
  std::optional<size_t> Scan(std::span<const uint8_t> bytes);

 private:
  enum class TKind { Block, Login, Request };

  TRefMessageScanner(TKind kind, int64_t max_bytes, size_t block_size);

  // The next text, block or value when all its bytes are there; false otherwise.
  bool TakeNext(std::span<const uint8_t> bytes);
  bool TakeValue(std::span<const uint8_t> bytes);
  // `size` bytes from where the walk stands.
  bool TakeBlock(std::span<const uint8_t> bytes, int64_t size);
  // `lead` bytes, a signed 32-bit count, and that many units of `unit_size`
  // bytes (none for a negative count); a count above `max_count` is refused.
  bool TakeCounted(std::span<const uint8_t> bytes, int64_t lead, int64_t unit_size,
                   int64_t max_count);
  void CheckCap(int64_t end) const;

  TKind FKind;
  int64_t FMaxBytes;
  size_t FBlockSize;
  // The bytes walked so far.
  size_t FPosition = 0;
  // Login texts or request values still to come; none while a request's
  // head (service, identifier, count) is missing.
  std::optional<int64_t> FItemsLeft;
};
