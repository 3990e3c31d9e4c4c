/*
 * Finds where one client message ends by walking its layout over bytes that arrive in pieces.
 * ForCommand and ForRequest set the kind, byte cap and starting state, and Scan keeps calling
 * TakeNext until no items are left. TakeNext hands each item to TakeBlock, TakeCounted or
 * TakeValue, which move FPosition past an item only when all of its bytes are present and check
 * the cap first. FPosition and FItemsLeft stay between calls, so each Scan goes on where the last
 * one stopped.
 */
#include "server/RefMessageScanner.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernStreaming.h"
#include "foundation/HalvernTypes.h"
#include "server/RefProtocol.h"

namespace {

// Command messages have no byte cap; login texts are limited by their unit count instead.
constexpr int64_t kNoCap = std::numeric_limits<int64_t>::max();
// The largest value a signed 32-bit count can hold, so a count never exceeds it and only the byte
// cap limits such values.
constexpr int64_t kAnyCount = std::numeric_limits<int32_t>::max();
constexpr int64_t kGuidBytes = 16;
// A count or an object's identifier: a signed 32-bit number.
constexpr int64_t kLongIntBytes = 4;
// Service (2), request identifier (2), count of values (4).
constexpr int64_t kRequestHeadBytes = 8;
constexpr int64_t kTagBytes = 1;

// Little-endian: the loop runs from the fourth byte down to the first, so bytes 01 00 00 00 give
// 1. The caller must make sure all four bytes are there.
int32_t LongIntAt(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = kLongIntBytes; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return static_cast<int32_t>(value);
}

// The bytes of a value whose kind has a fixed width; nothing for the other kinds.
std::optional<int64_t> FixedValueBytes(uint8_t tag) {
  // Width without the tag byte; TakeValue adds kTagBytes itself.
  switch (tag) {
    case vtypeBoolean:
    case vtypeShortInt:
    case vtypeByte:
      return 1;
    case vtypeChar:
    case vtypeSmallInt:
    case vtypeWord:
      return 2;
    case vtypeLongInt:
    case vtypeLongWord:
    case vtypeSingle:
      return 4;
    case vtypeInt64:
    case vtypeDouble:
    case vtypeCurrency:
    case vtypeDateTime:
      return 8;
    case vtypeExtended:
      return HalvernExtendedSize();
    case vtypeGuid:
      return kGuidBytes;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool RefIsCommand(uint8_t command) {
  return command <= kRefCommandPing;
}

TRefMessageScanner::TRefMessageScanner(TKind kind, int64_t max_bytes, size_t block_size)
    : FKind(kind), FMaxBytes(max_bytes), FBlockSize(block_size) {}

TRefMessageScanner TRefMessageScanner::ForCommand(uint8_t command) {
  TRefMessageScanner scanner = [command] {
    switch (command) {
      case kRefCommandLogin:
        // Login is three counted texts of 2-byte units, each at most kRefMaxLoginTextUnits units.
        return TRefMessageScanner(TKind::Login, kNoCap, 0);
      case kRefCommandLogoff:
      case kRefCommandCall:
      case kRefCommandKeepAlive:
        return TRefMessageScanner(TKind::Block, kNoCap, kGuidBytes);
      default:
        // A zero-size block, so ping and the end byte are whole as soon as the command byte is
        // there.
        return TRefMessageScanner(TKind::Block, kNoCap, 0);
    }
  }();
  // The command byte, which chose the layout, is there already.
  scanner.FPosition = 1;
  // A block command is one item: its session block, or the empty block.
  scanner.FItemsLeft = command == kRefCommandLogin ? 3 : 1;
  return scanner;
}

TRefMessageScanner TRefMessageScanner::ForRequest(int64_t max_bytes) {
  // FItemsLeft stays empty, so the first TakeNext reads the request's head.
  return TRefMessageScanner(TKind::Request, max_bytes, 0);
}

std::optional<size_t> TRefMessageScanner::Scan(std::span<const uint8_t> bytes) {
  // Runs while the count is unknown or still positive; when it reaches zero, FPosition is the
  // message's size, and for a command that includes the command byte because FPosition started at
  // 1.
  while (!FItemsLeft || *FItemsLeft > 0) {
    if (!TakeNext(bytes)) return std::nullopt;
  }
  return FPosition;
}

bool TRefMessageScanner::TakeNext(std::span<const uint8_t> bytes) {
  switch (FKind) {
    case TKind::Block:
      if (!TakeBlock(bytes, static_cast<int64_t>(FBlockSize))) return false;
      break;
    case TKind::Login:
      if (!TakeCounted(bytes, 0, 2, kRefMaxLoginTextUnits)) return false;
      break;
    case TKind::Request:
      if (!FItemsLeft) {
        const size_t head = FPosition;
        if (!TakeBlock(bytes, kRequestHeadBytes)) return false;
        // A negative count is read as no values.
        FItemsLeft = std::max(LongIntAt(bytes, head + 4), 0);
        // Returns without decrementing, because the head is not one of the counted values.
        return true;
      }
      if (!TakeValue(bytes)) return false;
      break;
  }
  --*FItemsLeft;
  return true;
}

bool TRefMessageScanner::TakeValue(std::span<const uint8_t> bytes) {
  // Checked before the tag is there, so a request that already fills its cap is refused without
  // waiting for more bytes.
  CheckCap(static_cast<int64_t>(FPosition) + kTagBytes);
  // The tag has not arrived yet.
  if (bytes.size() <= FPosition) return false;
  const uint8_t tag = bytes[FPosition];
  switch (tag) {
    case vtypeReference: {
      const int64_t size = kTagBytes + kLongIntBytes;
      CheckCap(static_cast<int64_t>(FPosition) + size);
      if (bytes.size() - FPosition < static_cast<size_t>(size)) return false;
      // Any identifier other than 0 is refused; an empty object is taken as 5 bytes.
      if (LongIntAt(bytes, FPosition + kTagBytes) != 0) {
        throw EHalvernPersistentError("Ein Wert der Anfrage enthält ein Objekt.");
      }
      return TakeBlock(bytes, size);
    }
    case vtypeBinary:
    case vtypeBitmap:
    case vtypeIcon:
    case vtypeUtf8String:
      return TakeCounted(bytes, kTagBytes, 1, kAnyCount);
    case vtypeString:
      return TakeCounted(bytes, kTagBytes, 2, kAnyCount);
    default:
      break;
  }
  const std::optional<int64_t> size = FixedValueBytes(tag);
  if (!size) {
    throw EHalvernPersistentError("Unbekannter Werttyp " + std::to_string(tag) + " im Datenstrom.");
  }
  return TakeBlock(bytes, kTagBytes + *size);
}

bool TRefMessageScanner::TakeBlock(std::span<const uint8_t> bytes, int64_t size) {
  CheckCap(static_cast<int64_t>(FPosition) + size);
  // The subtraction needs FPosition to be at most bytes.size(), which holds as long as each scan
  // gets at least the bytes the previous one saw.
  if (bytes.size() - FPosition < static_cast<size_t>(size)) return false;
  FPosition += static_cast<size_t>(size);
  return true;
}

bool TRefMessageScanner::TakeCounted(std::span<const uint8_t> bytes, int64_t lead,
                                     int64_t unit_size, int64_t max_count) {
  const int64_t head = lead + kLongIntBytes;
  CheckCap(static_cast<int64_t>(FPosition) + head);
  if (bytes.size() - FPosition < static_cast<size_t>(head)) return false;
  const int32_t count = LongIntAt(bytes, FPosition + static_cast<size_t>(lead));
  if (count > max_count) throw EHalvernReadLimitError(max_count * unit_size);
  // A negative count takes no units. For example, a string with count 5 takes 1 + 4 + 10 = 15
  // bytes.
  return TakeBlock(bytes, head + int64_t{std::max(count, 0)} * unit_size);
}

void TRefMessageScanner::CheckCap(int64_t end) const {
  // `end` is the offset just past the item being taken, so a message exactly at the cap passes.
  if (end > FMaxBytes) throw EHalvernReadLimitError(FMaxBytes);
}
