/*
 * Converts a TFont to and from a text of name, size, colour and style. FontToText writes the set
 * style bits in the order of kFontStyleNames. ApplyFontText takes three leading parts with
 * TakePart and treats the remainder as the style, which FontStyleFromText strips of brackets and
 * matches against the same table. For example, "Arial, 12, $FF, [Bold,Italic]" gives the name
 * "Arial", the size 12, the colour "$FF" and the style "[Bold,Italic]".
 */
#include "foundation/HalvernFontText.h"

#include <cstdint>
#include <cstdio>

#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"

namespace {

struct TFontStyleName {
  TFontStyle Style;
  const char* Name;
};
constexpr TFontStyleName kFontStyleNames[] = {
    {fsBold, "Bold"}, {fsItalic, "Italic"}, {fsUnderline, "Underline"}, {fsStrikeOut, "StrikeOut"}};

// Every byte up to and including the space counts as blank, so tabs and line breaks are trimmed as
// well; bytes above 127 are kept.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Takes the text up to the first "," or ";" off the front of `rest`, trimmed.
std::string_view TakePart(std::string_view& rest) {
  const size_t end = rest.find_first_of(",;");
  const std::string_view part = rest.substr(0, end);
  // With no separator left, the whole of rest is the part and rest becomes empty, which ends the
  // caller's loop; "Bold;Italic" yields "Bold" and leaves "Italic".
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return TrimControls(part);
}

uint8_t FontStyleFromText(std::string_view text) {
  std::string names;
  for (const char c : text) {
    // Brackets are dropped wherever they stand, not only at the ends.
    if (c != '[' && c != ']' && c != '(' && c != ')') names += c;
  }
  uint8_t style = 0;
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::string_view name = TakePart(rest);
    for (const TFontStyleName& known : kFontStyleNames) {
      // OR-ing makes a repeated name harmless, and a name that matches nothing adds no bit.
      if (SameTextAscii(name, known.Name)) style |= known.Style;
    }
  }
  return style;
}

}  // namespace

std::string FontToText(const TFont& font) {
  std::string styles;
  for (const TFontStyleName& style : kFontStyleNames) {
    if ((font.Style & style.Style) == 0) continue;
    if (!styles.empty()) styles += ',';
    styles += style.Name;
  }
  char colour[16];
  // The colour is printed unsigned, so -1 becomes FFFFFFFF rather than a minus sign.
  std::snprintf(colour, sizeof colour, "%X", static_cast<uint32_t>(font.Color));
  return font.Name + ", " + IntToStr(font.Size) + ", $" + colour + ", [" + styles + "]";
}

// The style is the rest of the text after the colour, since it holds
// separators of its own.
void ApplyFontText(std::string_view text, TFont& font) {
  std::string_view rest = text;
  const std::string_view name = TakePart(rest);
  const std::string_view size = TakePart(rest);
  const std::string_view colour = TakePart(rest);
  const std::string_view style = TrimControls(rest);
  int32_t number = 0;
  if (!name.empty()) font.Name = std::string(name);
  // A part that is not integer text leaves the field unchanged, because number is only stored
  // after a successful parse.
  if (!size.empty() && TryStrToInt(std::string(size), number)) font.Size = number;
  if (!colour.empty() && TryStrToInt(std::string(colour), number)) font.Color = number;
  if (!style.empty()) font.Style = FontStyleFromText(style);
}
