#include "platform/Utf8.h"

// Decodes one code point at `pos` and advances it. Surrogates written as
// three-byte sequences are taken as they are, so that texts holding unpaired
// ones keep them. An invalid byte is returned as its own value with `valid`
// false.
char32_t DecodeUtf8At(std::string_view text, size_t& pos, bool& valid) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  valid = true;
  size_t length = 1;
  char32_t cp = lead;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead >= 0x80) {
    valid = false;
  }
  if (length > 1) {
    if (pos + length > text.size()) valid = false;
    for (size_t i = 1; valid && i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[pos + i]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (valid && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      valid = false;
  }
  if (!valid) {
    ++pos;
    return lead;
  }
  pos += length;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
