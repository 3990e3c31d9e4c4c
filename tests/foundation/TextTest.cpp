// Text conversions between UTF-8, UTF-16 and Windows-1252.
#include <gtest/gtest.h>

#include "foundation/HalvernText.h"

namespace {

TEST(TextUtf8ToUtf16, DecodesValidAndReplacesInvalidBytes) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"Ascii", "Klasse 5a", u"Klasse 5a"},
      {"TwoByte", "\xC3\xA4", u"\u00E4"},
      {"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
      {"FourByteIsAPair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"LoneSurrogateKept", "\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},
      {"StrayContinuation",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"Truncated", "\xE2\x82", u"\uFFFD\uFFFD"},
      {"AboveUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(TextUtf16ToUtf8, RoundTripsEveryUnitSequence) {
  const std::u16string samples[] = {
      u"Vertretungsplan",
      u"Gr\u00F6\u00DFe \u20AC",
      u"\xD83D\xDE00",
      std::u16string{char16_t(0xDC00), u'a', char16_t(0xD800)},  // unpaired, both orders
      std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
  };
  for (const auto& sample : samples) {
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(sample)), sample);
    EXPECT_EQ(Utf16Length(Utf16ToUtf8(sample)), sample.size());
  }
}

TEST(TextAnsi, MapsWindows1252BothWays) {
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC \xC3\xA4 \xE2\x80\x93"), "\x80 \xE4 \x96");
  EXPECT_EQ(AnsiToUtf8("\x80 \xE4 \x96"), "\xE2\x82\xAC \xC3\xA4 \xE2\x80\x93");
  EXPECT_EQ(Utf8ToAnsi("\xE2\x98\x83"), "?");  // a snowman has no place in 1252
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");   // an unassigned byte keeps its value
  EXPECT_EQ(Utf8ToAnsi("\xC2\x81"), "\x81");
}

TEST(TextAscii, FoldsOnlyAToZ) {
  EXPECT_TRUE(SameTextAscii("InfoServer", "INFOSERVER"));
  EXPECT_FALSE(SameTextAscii("\xC3\xA4", "\xC3\x84"));  // ä and Ä stay different
  EXPECT_EQ(AsciiUpperCase("abc\xC3\xA4"), "ABC\xC3\xA4");
  EXPECT_EQ(AsciiLowerCase("ABC"), "abc");
}

}  // namespace
