// Text conversions between UTF-8, UTF-16 and Windows-1252, and the ASCII
// case folding and search.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
  // Each invalid byte becomes one U+FFFD: the two bytes of the Overlong case give two, and the
  // four of AboveUnicode give four. The encoded lone surrogate is kept as a single unit instead of
  // being replaced.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(TextUtf16ToUtf8, RoundTripsEveryUnitSequence) {
  // The last two samples hold unpaired surrogates, which the round trip must keep unit by unit.
  const std::u16string samples[] = {
      u"Vertretungsplan",
      u"Gr\u00F6\u00DFe \u20AC",
      u"\xD83D\xDE00",
      std::u16string{char16_t(0xDC00), u'a', char16_t(0xD800)},  // unpaired, both orders
      std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
  };
  for (const auto& sample : samples) {
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(sample)), sample);
    // Counting the UTF-16 units of the UTF-8 form must give the original length, for example 2 for
    // the surrogate pair.
    EXPECT_EQ(Utf16Length(Utf16ToUtf8(sample)), sample.size());
  }
}

TEST(TextAnsi, MapsWindows1252BothWays) {
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC \xC3\xA4 \xE2\x80\x93"), "\x80 \xE4 \x96");
  EXPECT_EQ(AnsiToUtf8("\x80 \xE4 \x96"), "\xE2\x82\xAC \xC3\xA4 \xE2\x80\x93");
  EXPECT_EQ(Utf8ToAnsi("\xE2\x98\x83"), "?");  // a snowman has no place in 1252
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");   // an unassigned byte keeps its value
  // The reverse mapping turns that character back into the same byte, so an unassigned byte
  // survives a round trip.
  EXPECT_EQ(Utf8ToAnsi("\xC2\x81"), "\x81");
}

TEST(TextNormalisedUtf8, KeepsValidTextAndReplacesEachInvalidByte) {
  EXPECT_EQ(NormalisedUtf8("Gr\xC3\xB6\xC3\x9F"
                           "e \xF0\x9F\x98\x80"),
            "Gr\xC3\xB6\xC3\x9F"
            "e \xF0\x9F\x98\x80");
  // One replacement character is written per invalid byte: one for the lone byte and two for the
  // two-byte overlong form.
  EXPECT_EQ(NormalisedUtf8("a\xFF"
                           "b\xC0\xAF"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(NormalisedUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // truncated at the end
  // An embedded zero byte is valid text and is kept. The length-3 constructor keeps it in the test
  // string.
  EXPECT_EQ(NormalisedUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(TextFindTextAscii, FindsInAnyLetterCaseOfAToZ) {
  constexpr size_t npos = std::string_view::npos;
  const struct {
    const char* name;
    std::string text;
    std::string part;
    size_t from;
    size_t found;
  } cases[] = {
      {"SameCase", "xx 304 Not Modified", "304 Not Modified", 0, 3},
      {"OtherCase", "<A>304 NOT MODIFIED</A>", "304 not modified", 0, 3},
      {"FirstOccurrence", "%message%|%MESSAGE%", "%Message%", 0, 0},
      {"FromSkipsEarlierOnes", "%message%|%MESSAGE%", "%Message%", 1, 10},
      {"FromAtTheOccurrence", "ab<HTML>", "<html>", 2, 2},
      {"Missing", "<body></body>", "<html>", 0, npos},
      {"PartLongerThanText", "<ht", "<html>", 0, npos},
      {"FirstCharacterAgainTooNearTheEnd", "<b>x</b><htm", "<html>", 0, npos},
      {"FirstCharacterBeforeTheOccurrence", "<<<HTML><html>", "<html>", 0, 2},
      {"LetterFirstInTheMiddle", "xxhTmL", "HTML", 0, 2},
      {"NonAsciiLettersAreNotFolded",
       "Gr\xC3\x96\xC3\x9F"
       "e",
       "gr\xC3\xB6", 0, npos},
      {"NonAsciiBytesMatchThemselves",
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       "GR\xC3\xB6", 0, 0},
      {"FromAtTheEnd", "abc", "c", 3, npos},
      {"FromBeyondTheEnd", "abc", "c", 4, npos},
      {"EmptyPartAtFrom", "abc", "", 2, 2},
      {"EmptyPartAtTheEnd", "abc", "", 3, 3},
  };
  // `from` is a byte offset. Searching from the end or past it finds nothing for a non-empty part,
  // while an empty part is found at `from` itself, at 2 or at 3. Only the letters A to Z match in
  // either case; every other byte must match exactly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindTextAscii(c.text, c.part, c.from), c.found);
  }
}

TEST(TextContainsTextAscii, TestsTheWholeText) {
  EXPECT_TRUE(ContainsTextAscii("Mozilla/5.0 (Windows NT 10.0) Firefox/120", "FIREFOX"));
  EXPECT_TRUE(ContainsTextAscii("Mozilla/5.0 (Windows NT 10.0) Firefox/120", "windows nt"));
  EXPECT_FALSE(ContainsTextAscii("Mozilla/5.0 (Windows NT 10.0)", "Chrome"));
  // An empty text contains no non-empty part.
  EXPECT_FALSE(ContainsTextAscii("", "x"));
}

TEST(TextAscii, FoldsOnlyAToZ) {
  EXPECT_TRUE(SameTextAscii("InfoServer", "INFOSERVER"));
  EXPECT_FALSE(SameTextAscii("\xC3\xA4", "\xC3\x84"));  // ä and Ä stay different
  EXPECT_EQ(AsciiUpperCase("abc\xC3\xA4"), "ABC\xC3\xA4");
  EXPECT_EQ(AsciiLowerCase("ABC"), "abc");
}

TEST(TextLogEscaped, ControlCharactersAndBackslashBecomeHexEscapes) {
  EXPECT_EQ(LogEscaped("anna"), "anna");
  EXPECT_EQ(LogEscaped("a\r\nINFO forged line"), "a\\x0D\\x0AINFO forged line");
  // Control bytes, DEL and the backslash each become a four-character escape. Escaping the
  // backslash means a backslash already in the text cannot be taken for an escape.
  EXPECT_EQ(LogEscaped(std::string("\0\t\x7F\\", 4)), "\\x00\\x09\\x7F\\x5C");
  // UTF-8 letters and double quotes pass through unchanged.
  EXPECT_EQ(LogEscaped("Gr\xC3\xB6\xC3\x9F"
                       "e \"x\""),
            "Gr\xC3\xB6\xC3\x9F"
            "e \"x\"");
}

}  // namespace
