#include "i18n/HalvernLookup3.h"

#include <cstring>

namespace {

uint32_t Rotate(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

uint32_t LittleEndianWord(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// Mixes a block of 12 bytes into the state.
void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c;
  a ^= Rotate(c, 4);
  c += b;
  b -= a;
  b ^= Rotate(a, 6);
  a += c;
  c -= b;
  c ^= Rotate(b, 8);
  b += a;
  a -= c;
  a ^= Rotate(c, 16);
  c += b;
  b -= a;
  b ^= Rotate(a, 19);
  a += c;
  c -= b;
  c ^= Rotate(b, 4);
  b += a;
}

// The last mixing, after the final block.
void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b;
  c -= Rotate(b, 14);
  a ^= c;
  a -= Rotate(c, 11);
  b ^= a;
  b -= Rotate(a, 25);
  c ^= b;
  c -= Rotate(b, 16);
  a ^= c;
  a -= Rotate(c, 4);
  b ^= a;
  b -= Rotate(a, 14);
  c ^= b;
  c -= Rotate(b, 24);
}

}  // namespace

uint32_t HashLittle(const void* key, size_t length, uint32_t initval) {
  const auto* bytes = static_cast<const uint8_t*>(key);
  // The length enters the start value as a 32-bit number.
  uint32_t a = 0xdeadbeef + static_cast<uint32_t>(length) + initval;
  uint32_t b = a;
  uint32_t c = a;
  // Every block but the last is mixed; the last one (1 to 12 bytes) gets
  // the final mixing, so a length of exactly 12 is not mixed twice.
  while (length > 12) {
    a += LittleEndianWord(bytes);
    b += LittleEndianWord(bytes + 4);
    c += LittleEndianWord(bytes + 8);
    Mix(a, b, c);
    bytes += 12;
    length -= 12;
  }
  if (length == 0) return c;
  // The missing bytes of a short last block count as zeros.
  uint8_t last[12] = {};
  std::memcpy(last, bytes, length);
  a += LittleEndianWord(last);
  b += LittleEndianWord(last + 4);
  c += LittleEndianWord(last + 8);
  Final(a, b, c);
  return c;
}
