// The text of a font: how each part is written, which parts of a text are
// taken and which leave the font as it was, and that every written text
// reads back to its font.
#include "foundation/HalvernFontText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TFont Font(const char* name, int32_t size, TColor color, uint8_t style) {
  TFont font;
  font.Name = name;
  font.Size = size;
  font.Color = color;
  font.Style = style;
  return font;
}

struct TFontTextCase {
  TFont Font;
  const char* Text;
};

TEST(FontText, WritesNameSizeHexColourAndTheSetStylesInFixedOrder) {
  const TFontTextCase cases[] = {
      {TFont{}, "Tahoma, 8, $0, []"},
      {Font("Courier New", 10, 0xFF, fsItalic | fsBold), "Courier New, 10, $FF, [Bold,Italic]"},
      {Font("Arial", -3, static_cast<TColor>(0xFF000005), fsStrikeOut | fsUnderline),
       "Arial, -3, $FF000005, [Underline,StrikeOut]"},
  };
  for (const TFontTextCase& c : cases) {
    EXPECT_EQ(FontToText(c.Font), c.Text);
  }
}

TEST(FontText, EveryWrittenTextReadsBackToItsFont) {
  for (uint8_t style = 0; style < 16; ++style) {
    const TFont written = Font("Segoe UI", 11, static_cast<TColor>(0x80000008), style);
    TFont read = Font("Other", 1, 2, fsBold);
    ApplyFontText(FontToText(written), read);
    EXPECT_EQ(read, written) << FontToText(written);
  }
}

TEST(FontText, ReadingSetsOnlyThePartsThatAreGivenAndConvert) {
  // Every read starts from Font("Start", 9, 1, fsUnderline).
  const TFontTextCase cases[] = {
      {Font("Courier", 9, 1, fsUnderline), "Courier"},
      {Font("Arial", 12, 0xFF, fsBold), "\tArial\r\n;12 ;$ff; Bold"},
      {Font("Arial", 9, 1, fsUnderline), "Arial, twelve, red"},
      {Font("Start", -3, 1, fsUnderline), ", -3"},
      {Font("Start", 9, 1, 0), ", , , [ , ]"},  // a style without names clears it
      {Font("Start", 9, 1, fsItalic | fsBold), ",,,italic;(BOLD),[Fancy]"},
      {Font("Start", 9, 1, fsUnderline), "  "},
  };
  for (const TFontTextCase& c : cases) {
    TFont font = Font("Start", 9, 1, fsUnderline);
    ApplyFontText(c.Text, font);
    EXPECT_EQ(font, c.Font) << c.Text;
  }
}

}  // namespace
