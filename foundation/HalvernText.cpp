/*
 * Converts text between UTF-8, UTF-16 code units and Windows-1252, and provides ASCII-only case
 * tools, escaping and form decoding. Every UTF-8 reader goes through DecodeUtf8, so each
 * conversion turns invalid bytes into U+FFFD in the same way. NormalisedUtf8 is a round trip
 * through UTF-16. The Windows-1252 pair uses the kCp1252High table in both directions.
 * DecodedTextFile picks a decoder from the byte-order mark and calls the given function only when
 * there is no mark.
 */
#include "foundation/HalvernText.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/Utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A-Z only, the same in every locale.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Decodes one code point at `pos` and advances it; invalid bytes become U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  bool valid;
  const char32_t cp = DecodeUtf8At(text, pos, valid);
  return valid ? cp : kReplacement;
}

// Windows-1252 code points for the bytes 0x80..0x9F; 0 marks the five
// unassigned bytes, which map to the C1 control of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Only a byte in 0x80..0x9F with a nonzero table entry is remapped. Every other byte, including
// the five unassigned ones and 0xA0..0xFF, is its own code point.
char32_t AnsiByteToCodePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;
}

// Code points are checked in three steps: the ranges that map to themselves, then a linear search
// of the 32 table entries, then the unassigned C1 values. For example, cp 0x81 is not in the table
// and kCp1252High[1] is 0, so it gives byte 0x81. cp 0x80 gives '?' because its table slot is
// taken.
char AnsiFromCodePoint(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) return static_cast<char>(cp);
  for (size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  }
  if (cp >= 0x80 && cp < 0xA0 && kCp1252High[cp - 0x80] == 0) return static_cast<char>(cp);
  return '?';
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  // Sized to one unit per UTF-8 byte, the most the conversion can write; the resize then trims to
  // the units actually written.
  std::u16string out(text.size(), u'\0');
  out.resize(Utf8ToUtf16Into(text, out.data()));
  return out;
}

size_t Utf8ToUtf16Into(std::string_view text, char16_t* out) {
  // Most texts are ASCII: widen the leading ASCII run in one tight loop.
  size_t pos = 0;
  // Inside the leading ASCII run the input position and the output index are equal, so out[pos] is
  // the right slot.
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
    out[pos] = static_cast<char16_t>(text[pos]);
    ++pos;
  }
  size_t units = pos;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {  // the common case: ASCII
      out[units++] = static_cast<char16_t>(text[pos++]);
      continue;
    }
    const char32_t cp = DecodeUtf8(text, pos);
    // Code points above the BMP become a surrogate pair. For example, 0x1F600 minus 0x10000 is
    // 0xF600, whose top ten bits give 0xD800+0x3D = 0xD83D and whose low ten bits give
    // 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      out[units++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[units++] = static_cast<char16_t>(cp);
    }
  }
  return units;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text) {
  // Narrow the leading ASCII run in one tight loop, then go unit by unit.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
  // The ASCII prefix is written straight into the resized buffer. The reserve that follows adds
  // one byte per remaining unit, a lower bound, since non-ASCII units need two or three bytes.
  const size_t start = out.size();
  out.resize(start + ascii);
  for (size_t i = 0; i < ascii; ++i) out[start + i] = static_cast<char>(text[i]);
  out.reserve(out.size() + (text.size() - ascii));
  for (size_t i = ascii; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {  // the common case: ASCII
      out += static_cast<char>(unit);
      continue;
    }
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The inverse of the split in Utf8ToUtf16Into: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      const char32_t cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else {
      AppendUtf8(out, unit);  // unpaired surrogates keep their three-byte form
    }
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(out, text);
  return out;
}

std::string NormalisedUtf8(std::string_view bytes) {
  return Utf16ToUtf8(Utf8ToUtf16(bytes));
}

size_t Utf16Length(std::string_view text) {
  // Counts two units for each code point at or above 0x10000, exactly as Utf8ToUtf16Into emits
  // them, so the result matches its return value.
  size_t length = 0;
  size_t pos = 0;
  while (pos < text.size()) length += DecodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
  return length;
}

// Invalid input bytes become U+FFFD, which has no Windows-1252 byte, so they come out as '?'.
std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out += AnsiFromCodePoint(DecodeUtf8(text, pos));
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Every byte maps to one code point, so this direction never loses or replaces anything.
  for (const char c : text) AppendUtf8(out, AnsiByteToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

size_t FindTextAscii(std::string_view text, std::string_view part, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  // An empty part occurs at `from`, as with std::string_view::find.
  if (part.empty()) return from;
  // A lambda rather than a function pointer, so that the search loop inlines
  // it: whole pages are searched this way.
  const auto same_letter = [](char a, char b) { return AsciiLower(a) == AsciiLower(b); };
  const char first = part.front();
  // A character is case-free when folding it either way leaves it unchanged.
  if (AsciiLower(first) == first && AsciiUpper(first) == first) {
    // A first character without case (a digit, "<", "%") is looked for with
    // the library's search for one byte, and only where it occurs is the
    // rest compared.
    for (size_t pos = text.find(first, from); pos != std::string_view::npos;
         pos = text.find(first, pos + 1)) {
      // Positions found only increase, so once the rest of the text is shorter than `part`, no
      // later match can fit.
      if (text.size() - pos < part.size()) break;
      // The first byte already matched exactly, so the comparison starts at the second.
      if (std::equal(part.begin() + 1, part.end(), text.begin() + pos + 1, same_letter)) {
        return pos;
      }
    }
    return std::string_view::npos;
  }
  // A letter can start a match in either case, which a one-byte find cannot look for, so every
  // position is compared.
  const auto found =
      std::search(text.begin() + from, text.end(), part.begin(), part.end(), same_letter);
  if (found == text.end()) return std::string_view::npos;
  return static_cast<size_t>(found - text.begin());
}

bool ContainsTextAscii(std::string_view text, std::string_view part) {
  return FindTextAscii(text, part) != std::string_view::npos;
}

std::string ReplaceAll(std::string_view text, std::string_view part, std::string_view replacement,
                       bool ignore_case) {
  std::string result;
  size_t start = 0;
  while (true) {
    const size_t found = ignore_case ? FindTextAscii(text, part, start) : text.find(part, start);
    if (found == std::string_view::npos) break;
    result.append(text, start, found - start);
    result += replacement;
    // Searching resumes after the match, so matches never overlap: replacing "aa" in "aaa" changes
    // only the first two characters.
    start = found + part.size();
  }
  result.append(text, start);
  return result;
}

namespace {

std::u16string Utf16FromBytes(std::string_view bytes, bool big_endian) {
  // Integer division drops a final odd byte. With big_endian false, the bytes 0x41 0x00 give the
  // unit 0x0041.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<uint8_t>(bytes[2 * i]);
    const auto second = static_cast<uint8_t>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
  }
  return units;
}

}  // namespace

std::string DecodedTextFile(std::string_view bytes,
                            std::string (*without_mark)(std::string_view bytes)) {
  // The mark is stripped before decoding. With no mark, the bytes go to `without_mark` untouched.
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), false));
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), true));
  if (bytes.starts_with("\xEF\xBB\xBF")) return NormalisedUtf8(bytes.substr(3));
  return without_mark(bytes);
}

std::string LogEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole. For example, LF
    // (0x0A) becomes \x0A and the backslash becomes \x5C.
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string PercentDecodedBytes(std::string_view text) {
  const auto hex_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}
