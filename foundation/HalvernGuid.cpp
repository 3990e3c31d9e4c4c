/*
 * Converts TGUID between its 16-byte memory form, its braced text and a hash, and creates random
 * version-4 values. ToBytes and FromBytes store D1, D2 and D3 least significant byte first and
 * copy D4 unchanged; Create and the hash both build on that byte form. Parse checks the whole
 * layout before it reads hex fields at fixed offsets.
 */
#include "foundation/HalvernGuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false when one is not a hex digit.
bool ParseHex(std::string_view text, size_t pos, size_t digits, uint64_t& value) {
  // No bounds check is made here, so callers must keep pos plus digits within the text; Parse does
  // this by requiring exactly 38 characters first.
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(v);
  }
  return true;
}

// Fills `bytes` from the kernel's random source. Session identifiers are bearer
// tokens, so they must not be predictable from earlier ones as a seeded
// generator's output would be.
void FillRandom(uint8_t* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    // getrandom may return fewer bytes than asked for, so the loop continues from where it
    // stopped; an interrupted call is retried.
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<size_t>(got);
  }
}

}  // namespace

std::array<uint8_t, 16> TGUID::ToBytes() const {
  std::array<uint8_t, 16> bytes{};
  // For example, D1 = 0x00112233 gives the bytes 33 22 11 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(D1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<uint8_t>(D2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<uint8_t>(D3 >> (8 * i));
  std::memcpy(bytes.data() + 8, D4.data(), 8);
  return bytes;
}

TGUID TGUID::FromBytes(const uint8_t* bytes) {
  TGUID guid;
  for (int i = 0; i < 4; ++i) guid.D1 |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  guid.D2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
  guid.D3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
  std::memcpy(guid.D4.data(), bytes + 8, 8);
  return guid;
}

std::string TGUID::ToString() const {
  // The braced form has 38 characters, plus one for the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3,
                D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
  return text;
}

std::optional<TGUID> TGUID::Parse(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  TGUID guid;
  uint64_t v;
  if (!ParseHex(text, 1, 8, v)) return std::nullopt;
  guid.D1 = static_cast<uint32_t>(v);
  if (!ParseHex(text, 10, 4, v)) return std::nullopt;
  guid.D2 = static_cast<uint16_t>(v);
  if (!ParseHex(text, 15, 4, v)) return std::nullopt;
  guid.D3 = static_cast<uint16_t>(v);
  // The hyphen at 24 splits the fourth group: D4[0] and D4[1] lie at 20 and 22, and the other six
  // bytes follow from 25 on.
  static constexpr size_t kData4Positions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ParseHex(text, kData4Positions[i], 2, v)) return std::nullopt;
    guid.D4[i] = static_cast<uint8_t>(v);
  }
  return guid;
}

TGUID TGUID::Create() {
  uint8_t bytes[16];
  FillRandom(bytes, sizeof bytes);
  TGUID guid = FromBytes(bytes);
  // Keeps the low 12 bits and sets the top nibble to 4.
  guid.D3 = static_cast<uint16_t>((guid.D3 & 0x0FFF) | 0x4000);   // version 4
  guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

size_t TGUIDHash::operator()(const TGUID& guid) const {
  const auto bytes = guid.ToBytes();
  uint64_t a, b;
  std::memcpy(&a, bytes.data(), 8);
  std::memcpy(&b, bytes.data() + 8, 8);
  // Under a plain xor, equal halves would cancel to zero; multiplying b first keeps them from
  // cancelling.
  return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
