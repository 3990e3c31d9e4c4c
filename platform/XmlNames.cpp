#include "platform/XmlNames.h"

#include "platform/Utf8.h"

#include <cstdint>
#include <cstdio>

namespace {

bool InRange(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

// The characters an XML 1.0 (fifth edition) name may begin with. The colon is
// left out: in an element name it would mark a namespace prefix.
bool IsNameStartChar(char32_t c) {
  return InRange(c, 'A', 'Z') || c == '_' || InRange(c, 'a', 'z') || InRange(c, 0xC0, 0xD6) ||
         InRange(c, 0xD8, 0xF6) || InRange(c, 0xF8, 0x2FF) || InRange(c, 0x370, 0x37D) ||
         InRange(c, 0x37F, 0x1FFF) || InRange(c, 0x200C, 0x200D) || InRange(c, 0x2070, 0x218F) ||
         InRange(c, 0x2C00, 0x2FEF) || InRange(c, 0x3001, 0xD7FF) || InRange(c, 0xF900, 0xFDCF) ||
         InRange(c, 0xFDF0, 0xFFFD) || InRange(c, 0x10000, 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || InRange(c, '0', '9') || c == 0xB7 ||
         InRange(c, 0x300, 0x36F) || InRange(c, 0x203F, 0x2040);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "_xHHHH_" or "_xHHHHHHHH_" at `pos`: the value and the length of the
// sequence, or 0 when there is none.
size_t MatchEscape(std::string_view text, size_t pos, char32_t& value) {
  for (const size_t digits : {size_t{4}, size_t{8}}) {
    const size_t length = digits + 3;
    if (pos + length > text.size() || text[pos] != '_' || text[pos + 1] != 'x' ||
        text[pos + length - 1] != '_') {
      continue;
    }
    uint32_t number = 0;
    bool all_hex = true;
    for (size_t i = 0; i < digits && all_hex; ++i) {
      const int digit = HexValue(text[pos + 2 + i]);
      all_hex = digit >= 0;
      number = (number << 4) | static_cast<uint32_t>(digit < 0 ? 0 : digit);
    }
    if (all_hex && number <= 0x10FFFF) {
      value = number;
      return length;
    }
  }
  return 0;
}

void AppendEscape(std::string& out, char32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, value > 0xFFFF ? "_x%08X_" : "_x%04X_",
                static_cast<unsigned>(value));
  out += text;
}

bool IsHighSurrogate(char32_t c) {
  return InRange(c, 0xD800, 0xDBFF);
}
bool IsLowSurrogate(char32_t c) {
  return InRange(c, 0xDC00, 0xDFFF);
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string EncodeXmlName(std::string_view key_name) {
  std::string element_name;
  size_t pos = 0;
  while (pos < key_name.size()) {
    const size_t start = pos;
    bool valid = true;
    const char32_t cp = DecodeUtf8At(key_name, pos, valid);
    char32_t ignored;
    const bool allowed = start == 0 ? IsNameStartChar(cp) : IsNameChar(cp);
    // An underscore that begins something looking like an escape is escaped
    // itself, so that decoding cannot mistake the name's own text for one.
    const bool looks_like_escape = cp == '_' && MatchEscape(key_name, start, ignored) > 0;
    if (valid && allowed && !looks_like_escape) {
      element_name.append(key_name.substr(start, pos - start));
    } else {
      AppendEscape(element_name, cp);
    }
  }
  return element_name;
}

std::string DecodeXmlName(std::string_view element_name) {
  std::string key_name;
  size_t pos = 0;
  while (pos < element_name.size()) {
    char32_t value = 0;
    const size_t length = MatchEscape(element_name, pos, value);
    if (length == 0) {
      key_name += element_name[pos++];
      continue;
    }
    pos += length;
    // A pair of escaped surrogates (as other tools write characters beyond
    // the 16-bit range) becomes the one character they stand for.
    char32_t low = 0;
    const size_t low_length = IsHighSurrogate(value) ? MatchEscape(element_name, pos, low) : 0;
    if (low_length == 7 && IsLowSurrogate(low)) {
      value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      pos += low_length;
    }
    AppendUtf8(key_name, value);
  }
  return key_name;
}

bool SameNameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool ElementNameIsKey(std::string_view element_name, std::string_view key_name) {
  // Most names need no escape; they compare without building a copy.
  if (element_name.find("_x") == std::string_view::npos) {
    return SameNameAscii(element_name, key_name);
  }
  return SameNameAscii(DecodeXmlName(element_name), key_name);
}
