// Built-in message texts: the cut to the longest text, the installed
// lookup, the filling of a translated format, and the library's messages
// passing through it.
#include "foundation/HalvernBuiltInText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernTypes.h"
#include "support/BuiltInTextLookup.h"

namespace {

// Runs the action and returns the what() text of the library exception it throws, or "(no error)"
// when it throws nothing; exceptions of other types pass on to the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EHalvernException& error) {
    return error.what();
  }
  return "(no error)";
}

// With no lookup installed, a text comes back as given, the empty text too.
TEST(BuiltInText, WithoutALookupATextIsReturnedUnchanged) {
  EXPECT_EQ(HalvernBuiltInText("Abbrechen"), "Abbrechen");
  EXPECT_EQ(HalvernBuiltInText(""), "");
}

TEST(BuiltInText, ALongTextIsCutToTheLongestBuiltInTextInCodeUnits) {
  // Two bytes a character in UTF-8, one code unit in UTF-16.
  std::string umlauts;
  for (int i = 0; i < 5000; ++i) umlauts += "ä";
  // The cut is measured in UTF-16 code units, so kHalvernBuiltInTextMaxLength umlauts remain,
  // which are twice as many UTF-8 bytes, and the cut falls between two characters.
  const std::string cut = HalvernBuiltInText(umlauts);
  EXPECT_EQ(Utf16Length(cut), kHalvernBuiltInTextMaxLength);
  EXPECT_EQ(cut, umlauts.substr(0, 2 * kHalvernBuiltInTextMaxLength));

  const std::string exact(kHalvernBuiltInTextMaxLength, 'x');
  EXPECT_EQ(HalvernBuiltInText(exact), exact);
  // One character over the maximum is enough for the cut to drop it.
  EXPECT_EQ(HalvernBuiltInText(exact + "y"), exact);
}

TEST(BuiltInText, TheLookupIsAskedWithTheCutTextAndItsAnswerReturned) {
  const std::string long_text(5000, 'a');
  const std::string cut(kHalvernBuiltInTextMaxLength, 'a');
  {
    // The lookup is installed for this block only; it records every text it is asked for.
    TInstalledLookup lookup({{"Abbrechen", "Cancel"}, {cut, "shortened"}});
    EXPECT_EQ(HalvernBuiltInText("Abbrechen"), "Cancel");
    EXPECT_EQ(HalvernBuiltInText("Hilfe"), "Hilfe");
    // The 5000-character text is asked for in its cut form, so the entry keyed by the cut text
    // answers it.
    EXPECT_EQ(HalvernBuiltInText(long_text), "shortened");
    // "Hilfe" is asked for even though the lookup has no entry for it and the text comes back
    // unchanged.
    EXPECT_EQ(lookup.Asked(), (std::vector<std::string>{"Abbrechen", "Hilfe", cut}));
  }
  // Removed with the guard: texts pass unchanged again.
  EXPECT_EQ(HalvernBuiltInText("Abbrechen"), "Abbrechen");
}

TEST(BuiltInText, AFormatIsFilledInOrder) {
  EXPECT_EQ(HalvernBuiltInFormat("'%s' is not a valid integer value", {"abc"}),
            "'abc' is not a valid integer value");
  EXPECT_EQ(HalvernBuiltInFormat("Fehlercode: %d.\r\n%s", {"5", "Zugriff verweigert"}),
            "Fehlercode: 5.\r\nZugriff verweigert");
  // "%%" yields one "%", and only %s and %d are placeholders: "%x", "%5" and a lone "%" stay as
  // written.
  EXPECT_EQ(HalvernBuiltInFormat("100%% von %s", {"x"}), "100% von x");
  EXPECT_EQ(HalvernBuiltInFormat("%x und %5 bleiben, %", {}), "%x und %5 bleiben, %");
  // A placeholder without a value, a value without a placeholder.
  EXPECT_EQ(HalvernBuiltInFormat("%s und %s", {"eins"}), "eins und ");
  EXPECT_EQ(HalvernBuiltInFormat("nur %s", {"eins", "zwei"}), "nur eins");
  // Values are not filled in again.
  EXPECT_EQ(HalvernBuiltInFormat("%s", {"%s%d"}), "%s%d");
}

// The lookup is asked for the format itself, not the filled text, and the translation's
// placeholders take the values.
TEST(BuiltInText, AFormatIsTranslatedBeforeItsValuesAreFilledIn) {
  TInstalledLookup lookup({{"Datei %s fehlt (%d)", "File %s missing (%d)"}});
  EXPECT_EQ(HalvernBuiltInFormat("Datei %s fehlt (%d)", {"a.xml", "2"}), "File a.xml missing (2)");
  EXPECT_EQ(lookup.Asked(), std::vector<std::string>{"Datei %s fehlt (%d)"});
}

// The library builds these messages from formats that pass through the lookup, so each translated
// format is filled with the offending input.
TEST(BuiltInText, TheLibrarysConversionAndSystemErrorsPassThroughTheLookup) {
  TInstalledLookup lookup({
      {"'%s' is not a valid integer value", "'%s' ist keine gültige Ganzzahl"},
      {"'%s' is not a valid floating point value", "'%s' ist keine gültige Gleitkommazahl"},
      {"'%s' is not a valid GUID value", "'%s' ist keine gültige GUID"},
      {"Systemfehler (Fehlercode: %d).\r\n%s", "System error (code %d): %s"},
  });
  EXPECT_EQ(MessageOf([] { StrToInt("zwölf"); }), "'zwölf' ist keine gültige Ganzzahl");
  EXPECT_EQ(MessageOf([] { StrToFloat("1,2,3"); }), "'1,2,3' ist keine gültige Gleitkommazahl");
  EXPECT_EQ(MessageOf([] { THalvernGuid().SetAsString("{123}"); }),
            "'{123}' ist keine gültige GUID");
  EXPECT_EQ(MessageOf([] { throw EHalvernWin32Error(5, "Zugriff verweigert"); }),
            "System error (code 5): Zugriff verweigert");
}

TEST(BuiltInText, WithoutALookupTheLibrarysMessagesKeepTheirWording) {
  EXPECT_EQ(MessageOf([] { StrToInt("zwölf"); }), "'zwölf' is not a valid integer value");
  EXPECT_EQ(MessageOf([] { THalvernGuid().SetAsString(""); }), "'' is not a valid GUID value");
  EXPECT_EQ(MessageOf([] { throw EHalvernWin32Error(5, "Zugriff verweigert"); }),
            "Systemfehler (Fehlercode: 5).\r\nZugriff verweigert");
}

// Four threads read the same text while a lookup is installed and removed 200 times; each read
// must give either the untranslated or the translated text, never anything in between.
TEST(BuiltInText, TextsAreFetchedOnManyThreadsWhileTheLookupChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::string text = HalvernBuiltInText("Abbrechen");
        if (text != "Abbrechen" && text != "Cancel") ++unexpected;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    TInstalledLookup lookup({{"Abbrechen", "Cancel"}});
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(unexpected, 0);
}

}  // namespace
