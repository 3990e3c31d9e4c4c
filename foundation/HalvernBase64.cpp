/*
 * Converts bytes to padded Base64 text and back. Encoding packs up to three bytes into a 24-bit
 * group and writes four six-bit alphabet indexes. Decoding shifts six-bit values into the same
 * kind of group and emits three bytes per four characters. Padding is checked only after the whole
 * text is read.
 */
#include "foundation/HalvernBase64.h"

#include <algorithm>
#include <cstring>

#include "foundation/HalvernExceptions.h"

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The index of `c` in the alphabet, or -1. The '\0' test is needed because strchr also matches the
// terminator of the alphabet string.
int Base64Value(char c) {
  const char* found = std::strchr(kBase64Alphabet, c);
  return c != '\0' && found != nullptr ? static_cast<int>(found - kBase64Alphabet) : -1;
}

[[noreturn]] void RaiseBadBase64(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid Base64 text");
}

}  // namespace

std::string Base64Encode(const uint8_t* data, size_t size) {
  std::string text;
  // Every started group of three bytes becomes four characters: 4 bytes reserve (4+2)/3*4 = 8.
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t count = std::min<size_t>(3, size - i);
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (count > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (count > 2) group |= data[i + 2];
    for (size_t j = 0; j < 4; ++j) {
      // A group of `count` bytes fills count+1 characters and the rest are '='. With count 1, j 0
      // and 1 write characters and j 2 and 3 write "==".
      text += j <= count ? kBase64Alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return text;
}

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
    // Any alphabet character after a '=' fails, even when blanks lie between them.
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
  // The leftover bits sit at the bottom of `group`. Two characters hold 12 bits, whose top 8 are
  // one byte (shift 4). Three hold 18 bits, whose top 16 are two bytes (shift 10, then shift 2).
  // The low 4 or 2 bits are dropped.
  if (pending >= 2) bytes.push_back(static_cast<uint8_t>(group >> (pending == 2 ? 4 : 10)));
  if (pending == 3) bytes.push_back(static_cast<uint8_t>(group >> 2));
  return bytes;
}
