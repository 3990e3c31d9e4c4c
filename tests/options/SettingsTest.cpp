// The settings table: every row reaches its own value of the options and no
// other, its default is what a new file starts from, its texts are those the
// file and ferulan-config use, and what the rows say of one another (names,
// keys, read order, ranges and choices) holds together.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "SettingsAsText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernText.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLSettings.h"

namespace {

// Copies the ordered name and text pairs into a map keyed by name, so two snapshots compare
// whatever their order; if a name came twice, the map would keep only its first pair.
std::map<std::string, std::string> ByName(const TSettings& settings) {
  return {settings.begin(), settings.end()};
}

// A value of the setting's type that differs from `other`.
TFRLSettingValue OtherValue(const TFRLSetting& setting, const TFRLSettingValue& other) {
  // Each case reads the variant alternative that matches the row's Type; std::get throws
  // std::bad_variant_access if the row's getter holds another alternative, so the loop below also
  // checks that Type agrees with Access.
  switch (setting.Type) {
    case stText:
    case stPassword:
      // Appending a suffix gives a different text even when the current text is empty.
      return std::get<std::string>(other) + " geändert";
    case stInteger:
      // Any integer row moves by a fixed step; a current value of 0, for example, becomes 1234.
      return std::get<int64_t>(other) + 1234;
    case stBoolean:
      return !std::get<bool>(other);
    case stGuid:
      // GUID rows are not derived from the current value; they all get this one braced GUID.
      return *TGUID::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  }
  // Reached only for a Type outside the handled enumerators; returning the input unchanged would
  // then make the EXPECT_NE in the test below fail.
  return other;
}

// For each row: start from defaults, change only that row through its own accessor, and require
// the named-accessor Snapshot to differ from the earlier one in that row's name alone.
TEST(Settings, EachRowReadsAndWritesItsOwnValueOfTheOptionsAndNoOther) {
  for (const TFRLSetting& setting : FRLSettings()) {
    SCOPED_TRACE(setting.Name);
    TFRLInfoServerOptions options(false);
    options.LoadDefaults();
    // Taken before the change, so it holds every default text.
    const auto before = ByName(Snapshot(options));
    const TFRLSettingValue value = OtherValue(setting, setting.Access.Get(options));
    setting.Access.Set(options, value);

    EXPECT_EQ(setting.Access.Get(options), value);
    auto expected = before;
    // The new text comes from FRLSettingText, so this test checks which value moved; whether the
    // texts match the named accessors is checked by the next test.
    expected.at(setting.Name) = FRLSettingText(setting, options);
    // Fails if OtherValue gave a value whose text equals the old one, which would let the
    // comparison below pass without proving anything.
    EXPECT_NE(expected, before);
    EXPECT_EQ(ByName(Snapshot(options)), expected);
  }
}

// Apply sets the options through the named setters only, then every row must give back the same
// text. ServerPort and PollTime lie above INT32_MAX and MinFileSizeForComp is below zero, so the
// texts must keep unsigned and signed values as they were stored.
TEST(Settings, TheirTextsAreThoseOfTheNamedAccessors) {
  // Each setting away from its default, numbers beyond the signed range
  // and below zero among them.
  const TSettings values = {
      {"ServerAddress", "plan.example"},
      {"ServerPort", "4294967295"},
      {"FileID", "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
      {"PollTime", "3000000000"},
      {"PlanDatei", "Plan.gpn"},
      {"Username", "büro"},
      {"Password", "geheim"},
      {"SitesPath", "/srv/sites"},
      {"Language", "IT"},
      {"CompressionEnabled", "1"},
      {"MinFileSizeForComp", "-1"},
      {"LogActive", "1"},
      {"LogFilePath", "/var/log/f.log"},
      {"LogIP", "1"},
      {"LogDate", "0"},
      {"LogURL", "1"},
      {"LogBrowser", "1"},
  };
  TFRLInfoServerOptions options(false);
  Apply(options, values);
  const auto texts = ByName(values);
  // Without this count a name present in the list but missing from the table would go unchecked,
  // because the loop below visits table rows only; a table row missing from the list throws from
  // at().
  ASSERT_EQ(FRLSettings().size(), texts.size());
  for (const TFRLSetting& setting : FRLSettings()) {
    EXPECT_EQ(FRLSettingText(setting, options), texts.at(setting.Name)) << setting.Name;
  }
}

TEST(Settings, EveryDefaultIsWhatANewFileStartsFrom) {
  TFRLInfoServerOptions options(false);
  options.LoadDefaults();
  for (const TFRLSetting& setting : FRLSettings()) {
    // A row with LoadTimeDefault works out its default when called, so that text is used instead
    // of the fixed Default.
    const std::string text = setting.LoadTimeDefault ? setting.LoadTimeDefault() : setting.Default;
    EXPECT_EQ(FRLSettingText(setting, options), text) << setting.Name;
    // Besides the text, the typed default must equal the value LoadDefaults stored.
    EXPECT_EQ(FRLSettingDefault(setting), setting.Access.Get(options)) << setting.Name;
  }
}

// Accepted texts convert untrimmed (" a b " stays as it is), an empty password is taken, INT32_MIN
// is in range, and lower-case GUID hex equals the upper-case parse; refused texts throw
// EConvertError with exactly the given message.
TEST(Settings, TextsConvertAsTheFileWritesThemAndOthersAreRefused) {
  // Dereferences without a check, so every name used in these tables must exist in the settings
  // table.
  const auto setting = [](const char* name) { return *FindFRLSetting(name); };
  const struct {
    const char* Name;
    std::string Text;
    TFRLSettingValue Value;
  } taken[] = {
      {"ServerAddress", " a b ", std::string(" a b ")},
      {"Password", "", std::string()},
      {"ServerPort", "8100", int64_t{8100}},
      {"MinFileSizeForComp", "-2147483648", int64_t{-2147483648LL}},
      {"LogIP", "1", true},
      {"LogIP", "0", false},
      {"FileID", "{00112233-4455-6677-8899-aabbccddeeff}",
       *TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}")},
  };
  for (const auto& c : taken) {
    EXPECT_EQ(FRLSettingValueOfText(setting(c.Name), c.Text), c.Value) << c.Name << " " << c.Text;
  }
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
  } refused[] = {
      {"ServerPort", "acht", "'acht' is not a valid integer value"},
      {"ServerPort", "", "'' is not a valid integer value"},
      {"LogActive", "true", "'true' is not a valid Boolean value (1 or 0)"},
      {"FileID", "00112233-4455-6677-8899-AABBCCDDEEFF",
       "'00112233-4455-6677-8899-AABBCCDDEEFF' is not a valid GUID value"},
  };
  for (const auto& c : refused) {
    // If the conversion returns, ADD_FAILURE records it and the loop goes on; an exception of
    // another type escapes and fails the whole test.
    try {
      FRLSettingValueOfText(setting(c.Name), c.Text);
      ADD_FAILURE() << c.Name << " took " << c.Text;
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

// Lookup ignores ASCII letter case but otherwise matches whole names only: a prefix, a trailing
// space, a key name or a bare field name finds nothing.
TEST(Settings, EveryNameIsFoundWhateverItsLetterCaseAndNoOther) {
  for (const TFRLSetting& setting : FRLSettings()) {
    for (const std::string& spelt :
         {std::string(setting.Name), AsciiLowerCase(setting.Name), AsciiUpperCase(setting.Name)}) {
      // Compares pointers, so FindFRLSetting must return the row stored in FRLSettings() itself,
      // not a copy of it.
      EXPECT_EQ(FindFRLSetting(spelt), &setting) << spelt;
    }
  }
  for (const char* name : {"", "Server", "ServerPort ", "LoggingOptions", "FilePath"}) {
    EXPECT_EQ(FindFRLSetting(name), nullptr) << name;
  }
}

TEST(Settings, TheRowsAgreeWithOneAnother) {
  bool in_logging_key = false;
  for (const TFRLSetting& setting : FRLSettings()) {
    SCOPED_TRACE(setting.Name);
    // The file holds the configuration key's values before the log key.
    EXPECT_TRUE(setting.Key == skLogging || !in_logging_key);
    in_logging_key = setting.Key == skLogging;
    // A ReadBefore target must exist, share this row's key and not name a ReadBefore of its own,
    // so these links never form chains.
    if (setting.ReadBefore != nullptr) {
      const TFRLSetting* later = FindFRLSetting(setting.ReadBefore);
      ASSERT_NE(later, nullptr);
      EXPECT_EQ(later->Key, setting.Key);
      EXPECT_EQ(later->ReadBefore, nullptr);
    }
    // A range tighter than full int32 on either side counts as narrow; a Minimum of 1, for
    // example, makes a row narrow.
    const bool narrow = setting.Range.Minimum > INT32_MIN || setting.Range.Maximum < INT32_MAX;
    EXPECT_TRUE(!narrow || setting.Type == stInteger);
    EXPECT_TRUE(setting.Choices.empty() || setting.Type == stText);
    // ValidValues is present exactly when the row has a narrow range or a list of choices, and
    // absent otherwise.
    EXPECT_EQ(setting.ValidValues != nullptr, narrow || !setting.Choices.empty());
    EXPECT_NE(std::string(setting.Help), "");
  }
}

}  // namespace
