/*
 * Converts TDateTime values to and from the fixed text form, with a formatter built on
 * DecodeDateTime and a parser that reads each field from a fixed position before passing the parts
 * to EncodeDateTime.
 */
#include "foundation/HalvernDateTimeFixedText.h"

#include <cstdint>
#include <cstdio>

#include "foundation/HalvernNumberText.h"

namespace {

// `count` characters from the 1-based position `first`, as far as the text reaches.
std::string TextAt(std::string_view text, size_t first, size_t count) {
  return first - 1 < text.size() ? std::string(text.substr(first - 1, count)) : std::string();
}

int IntegerOrZero(const std::string& text) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

}  // namespace

std::string DateTimeToFixedText(TDateTime value) {
  const THalvernDateParts parts = DecodeDateTime(value);
  char text[96];
  // The precision pads with zeros, so year 42 is written as "0042".
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", parts.Year, parts.Month,
                parts.Day, parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
  return text;
}

TDateTime FixedTextToDateTime(std::string_view text) {
  THalvernDateParts parts;
  parts.Year = StrToInt(TextAt(text, 1, 4));
  parts.Month = text.size() >= 5 ? StrToInt(TextAt(text, 6, 2)) : 1;
  parts.Day = text.size() >= 8 ? StrToInt(TextAt(text, 9, 2)) : 1;
  if (text.size() >= 12) {
    parts.Hour = StrToInt(TextAt(text, 12, 2));
    parts.Minute = StrToInt(TextAt(text, 15, 2));
    if (text.size() >= 19) parts.Second = IntegerOrZero(TextAt(text, 18, 2));
    // text[19] is the 1-based position 20, just after the seconds.
    if (text.size() > 20 && text[19] == '.') {
      size_t end = text.find('Z', 20);
      if (end == std::string_view::npos) end = text.find('+', 20);
      if (end == std::string_view::npos) end = text.find('-', 20);
      if (end != std::string_view::npos) {
        // For "2024-03-05T14:07:09.042Z" the milliseconds are substr(20, 3), "042", which reads as
        // 42.
        parts.Millisecond = IntegerOrZero(std::string(text.substr(20, end - 20)));
      }
    }
  }
  // Month and day default to 1, so all fields are 0 only for a text shorter than 5 characters with
  // year 0, such as "0000".
  if (parts.Year == 0 && parts.Month == 0 && parts.Day == 0 && parts.Hour == 0 &&
      parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0) {
    return 0;
  }
  return EncodeDateTime(parts);
}
