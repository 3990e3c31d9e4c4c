// The gateway configuration: where the file lies, what a load assigns and in
// which order, the defaults, the password transform, the saved file's bytes,
// mode and owner, the folder a save creates, the backup of a file that does
// not load, and what bad files and failed saves leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SettingsAsText.h"
#include "config/HalvernPreferences.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernText.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"
#include "platform/AppData.h"
#include "platform/Registry.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The folder relative to the application-data folder, with a capital "S" in "InfoServer", unlike
// the sites folder.
constexpr const char* kConfigurationFolder = "Quelmar Systems/ferulan 6 InfoServer";
constexpr const char* kConfigurationFileName = "ferulanInfoServerConfig.xml";
// The language the global environment below sets for the whole process, and therefore the Language
// setting of every new object.
constexpr const char* kProductLanguage = "en";
// What FileID reads as when nothing was loaded, or when the loaded text was no valid GUID.
const std::string kNullGuid = "{00000000-0000-0000-0000-000000000000}";

std::string FixturePath(const std::string& name) {
  // Fixtures are read from the source tree, so saved bytes are compared with the checked-in files.
  return (fs::path(HALVERN_SOURCE_DIR) / "tests" / "options" / "fixtures" / name).string();
}

// Masks off the file type and keeps the permission, set-id and sticky bits. The stat result is not
// checked, so a missing path gives 0 from the zeroed struct.
mode_t FileMode(const std::string& file_name) {
  struct stat status {};
  stat(file_name.c_str(), &status);
  return status.st_mode & 07777;
}

// The product language is read once per process. This fixes it, before any
// test runs, from a registry file of its own, so that the language default
// is a known, non-empty text.
class TProductRegistryEnvironment : public testing::Environment {
 public:
  // Runs once, before any test. FRLProductLanguage keeps the language of its first call for the
  // rest of the process, so calling it while both variables point at a registry holding "en" makes
  // kProductLanguage the default that every test expects. The folder and variables are gone when
  // SetUp returns, but the kept language stays.
  void SetUp() override {
    const TTempFolder folder;
    const std::string registry = folder.File("registry.xml");
    const std::string language_entry =
        "<Entry Name=\"ProductLanguage\" Value=\"" + std::string(kProductLanguage) + "\"/>";
    WriteFileText(registry,
                  "<Preferences><HKEY_LOCAL_MACHINE><Software><Quelmar_x0020_Systems>"
                  "<ferulan_x0020_6><InfoServer>" +
                      language_entry +
                      "</InfoServer></ferulan_x0020_6></Quelmar_x0020_Systems></Software>"
                      "</HKEY_LOCAL_MACHINE></Preferences>");
    const TEnvironmentVariable registry_variable(kRegistryFileVariable, registry);
    const TEnvironmentVariable folder_variable(kCommonAppDataVariable, folder.File("appdata"));
    FRLProductLanguage();
  }
};

// Registered during static initialisation. googletest owns the object and runs its SetUp before
// the first test.
[[maybe_unused]] testing::Environment* const kProductRegistry =
    testing::AddGlobalTestEnvironment(new TProductRegistryEnvironment);

// --- settings as texts -----------------------------------------------------------------

// What a new object holds before anything is loaded.
const TSettings kInitial = {
    {"ServerAddress", ""},
    {"ServerPort", "0"},
    {"FileID", kNullGuid},
    {"PollTime", "0"},
    {"PlanDatei", ""},
    {"Username", ""},
    {"Password", ""},
    {"SitesPath", ""},
    {"Language", kProductLanguage},
    {"CompressionEnabled", "0"},
    {"MinFileSizeForComp", "0"},
    {"LogActive", "0"},
    {"LogFilePath", ""},
    {"LogIP", "0"},
    {"LogDate", "0"},
    {"LogURL", "0"},
    {"LogBrowser", "0"},
};

// Two complete sets in which every setting differs from the other set.
const TSettings kOld = {
    {"ServerAddress", "alt.example"},
    {"ServerPort", "8101"},
    {"FileID", "{11111111-2222-3333-4444-555555555555}"},
    {"PollTime", "5000"},
    {"PlanDatei", "Alt.gpn"},
    {"Username", "alt"},
    {"Password", "altes Kennwort"},
    {"SitesPath", "/srv/alt"},
    {"Language", "fr"},
    {"CompressionEnabled", "0"},
    {"MinFileSizeForComp", "100"},
    {"LogActive", "0"},
    {"LogFilePath", "/srv/alt.log"},
    {"LogIP", "0"},
    {"LogDate", "1"},
    {"LogURL", "0"},
    {"LogBrowser", "1"},
};
// The same names in the same order as kOld and kInitial; the conversion-error test compares the
// sets by position.
const TSettings kNew = {
    {"ServerAddress", "neu.example"},
    {"ServerPort", "9200"},
    {"FileID", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"},
    {"PollTime", "7000"},
    {"PlanDatei", "Neu.gpn"},
    {"Username", "neu"},
    {"Password", "neues Kennwort"},
    {"SitesPath", "/srv/neu"},
    {"Language", "it"},
    {"CompressionEnabled", "1"},
    {"MinFileSizeForComp", "200"},
    {"LogActive", "1"},
    {"LogFilePath", "/srv/neu.log"},
    {"LogIP", "1"},
    {"LogDate", "0"},
    {"LogURL", "1"},
    {"LogBrowser", "0"},
};

// The settings the fixture OptionsSaved.xml holds.
const TSettings kFixture = {
    {"ServerAddress", "planserver.schule.example"},
    {"ServerPort", "70000"},
    {"FileID", "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
    {"PollTime", "15000"},
    {"PlanDatei", "Plan 2024/25 & Vertretung.gpn"},
    {"Username", "Schulbüro"},
    {"Password", "abc"},
    {"SitesPath", "/srv/ferulan/sites"},
    {"Language", "de"},
    {"CompressionEnabled", "1"},
    {"MinFileSizeForComp", "4096"},
    {"LogActive", "1"},
    {"LogFilePath", "/var/log/ferulan/requests.log"},
    {"LogIP", "1"},
    {"LogDate", "0"},
    {"LogURL", "1"},
    {"LogBrowser", "0"},
};

// Replaces the text of every entry named `name`; an unknown name leaves the set unchanged. The set
// is taken by value, so the constants are not altered.
TSettings With(TSettings settings, const std::string& name, const std::string& text) {
  for (auto& [setting, value] : settings) {
    if (setting == name) value = text;
  }
  return settings;
}

// The file keeps the settings with this prefix below the key "LoggingOptions".
bool IsLogSetting(const std::string& name) {
  return name.starts_with("Log");
}

// Keeps the log settings when `logging` is true and the others otherwise, in their given order.
TSettings Part(const TSettings& settings, bool logging) {
  TSettings part;
  for (const auto& setting : settings) {
    if (IsLogSetting(setting.first) == logging) part.push_back(setting);
  }
  return part;
}

// Escapes only what breaks a double-quoted attribute value: '&', '<' and '"'. '>' and the
// apostrophe stay as they are.
std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string EntryLines(const TSettings& entries, const std::string& indent) {
  std::string lines;
  for (const auto& [name, text] : entries) {
    // Names are written unescaped; only values are escaped.
    lines += indent + "<Entry Name=\"" + name + "\" Value=\"" + XmlEscaped(text) + "\"/>\n";
  }
  return lines;
}

// A configuration file with the entries as given (texts as they stand in the
// file) and, when `logging` is set, the key "LoggingOptions".
std::string ConfigFileText(const TSettings& main, const std::optional<TSettings>& logging) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preferences>\n";
  text += "  <InfoServerConfiguration>\n" + EntryLines(main, "    ");
  // The logging key is nested inside the configuration key. An absent `logging` writes no key at
  // all, while an empty set writes an empty key, and loads treat the two differently.
  if (logging)
    text += "    <LoggingOptions>\n" + EntryLines(*logging, "      ") + "    </LoggingOptions>\n";
  return text + "  </InfoServerConfiguration>\n</Preferences>\n";
}

// The file texts of a complete set of settings: the password transformed.
TSettings FileTexts(TSettings settings) {
  for (auto& [name, text] : settings) {
    // The file holds the transformed password, so the clear text of a settings set is transformed
    // before it is written.
    if (name == "Password") text = FRLTransformPassword(text);
  }
  return settings;
}

std::string FullConfigFileText(const TSettings& settings) {
  const TSettings texts = FileTexts(settings);
  // The main settings come first, then the log settings in their own key.
  return ConfigFileText(Part(texts, false), Part(texts, true));
}

// The "Value" text of the "Password" entry in a saved file, as bytes.
std::string StoredPasswordBytes(const std::string& file_text) {
  const std::string start = "Name=\"Password\" Value=\"";
  const size_t begin = file_text.find(start);
  // A marker instead of an empty text, so a missing entry cannot pass for an empty stored
  // password.
  if (begin == std::string::npos) return "<no password entry>";
  const size_t value = begin + start.size();
  // The value runs from just after the opening quote to the next quote.
  return file_text.substr(value, file_text.find('"', value) - value);
}

// --- the fixture -------------------------------------------------------------------------

// Points the application-data folder and the registry into a temporary
// folder and creates the configuration file's folder there.
class OptionsTest : public testing::Test {
 public:
  // Members are set in declaration order: FFolder before FAppData, which the variables need. The
  // configuration folder is created so a test can write the file directly; some tests remove it
  // again.
  OptionsTest()
      : FAppData(FFolder.File("appdata")),
        FAppDataVariable(kCommonAppDataVariable, FAppData),
        FRegistryVariable(kRegistryFileVariable, FFolder.File("registry.xml")) {
    fs::create_directories(fs::path(FAppData) / kConfigurationFolder);
  }

  // Built the way FilePath is expected to build it, from this test's application-data folder.
  std::string ConfigFile() const {
    return (fs::path(FAppData) / kConfigurationFolder / kConfigurationFileName).string();
  }
  void WriteConfig(const std::string& text) const { WriteFileText(ConfigFile(), text); }
  std::string ReadConfig() const { return ReadFileText(ConfigFile()); }

 protected:
  // The options after loading the complete set `settings`.
  std::unique_ptr<TFRLInfoServerOptions> LoadedWith(const TSettings& settings) const {
    // A complete file with both keys, so every setting comes from the file.
    WriteConfig(FullConfigFileText(settings));
    auto options = std::make_unique<TFRLInfoServerOptions>(true);
    // Checks the starting state, so a later comparison shows only what the reload changed.
    EXPECT_EQ(Snapshot(*options), settings);
    return options;
  }

  // Declared first because the initialisers of the members after it call FFolder.File. The
  // variables are destroyed before the folder, so the environment is restored first.
  TTempFolder FFolder;
  std::string FAppData;
  TEnvironmentVariable FAppDataVariable;
  TEnvironmentVariable FRegistryVariable;
};

// --- the file's place ---------------------------------------------------------------------

TEST_F(OptionsTest, FilePathIsTheConfigurationFileBelowTheCurrentApplicationDataFolder) {
  // The path comes from the application-data variable as it was set when the object was created.
  EXPECT_EQ(TFRLInfoServerOptions(false).FilePath(),
            FAppData + "/Quelmar Systems/ferulan 6 InfoServer/ferulanInfoServerConfig.xml");
  // The folder as it is set when the object is created, with or without a
  // trailing separator.
  for (const std::string folder : {"/srv/daten", "/srv/daten/", "/srv/daten//"}) {
    const TEnvironmentVariable variable(kCommonAppDataVariable, folder);
    EXPECT_EQ(TFRLInfoServerOptions(false).FilePath(),
              "/srv/daten/Quelmar Systems/ferulan 6 InfoServer/ferulanInfoServerConfig.xml")
        << folder;
  }
}

// --- loading ---------------------------------------------------------------------------------

struct TUnloadedCase {
  const char* Name;
  bool AutoLoad;
  std::optional<std::string> FileText;  // nothing: no file
};
// Lets googletest print the case's name instead of its raw bytes.
void PrintTo(const TUnloadedCase& c, std::ostream* os) {
  *os << c.Name;
}

class OptionsWithoutConfigurationKey : public OptionsTest,
                                       public testing::WithParamInterface<TUnloadedCase> {};

TEST_P(OptionsWithoutConfigurationKey, EverySettingStaysEmptyAndLanguageIsTheProductLanguage) {
  // The product language must already be set, or the expected Language would not hold.
  ASSERT_EQ(FRLProductLanguage(), kProductLanguage);
  // Without automatic loading, no file is read even when a complete one exists. With it, a file
  // whose configuration key does not lie directly below the root assigns nothing, and a byte order
  // mark is accepted.
  if (GetParam().FileText) WriteConfig(*GetParam().FileText);
  const TFRLInfoServerOptions options(GetParam().AutoLoad);
  EXPECT_EQ(Snapshot(options), kInitial);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsWithoutConfigurationKey,
    testing::Values(
        TUnloadedCase{"NoAutoLoad", false, FullConfigFileText(kNew)},
        TUnloadedCase{"NoFile", true, std::nullopt},
        TUnloadedCase{"EmptyRootElement", true, "<?xml version=\"1.0\"?>\n<Preferences/>\n"},
        TUnloadedCase{"EmptyFileWithBom", true, "\xEF\xBB\xBF<Preferences></Preferences>"},
        TUnloadedCase{"OtherKeysOnly", true,
                      "<Preferences><Andere><Entry Name=\"ServerAddress\" Value=\"x\"/></Andere>"
                      "<LoggingOptions><Entry Name=\"LogActive\" Value=\"1\"/></LoggingOptions>"
                      "</Preferences>"},
        TUnloadedCase{"KeyNotBelowTheRoot", true,
                      "<Preferences><Andere><InfoServerConfiguration>"
                      "<Entry Name=\"ServerAddress\" Value=\"x\"/>"
                      "</InfoServerConfiguration></Andere></Preferences>"}),
    [](const testing::TestParamInfo<TUnloadedCase>& info) { return info.param.Name; });

TEST_F(OptionsTest, MissingValuesOfAnExistingKeyTakeTheirDefaults) {
  // An empty configuration key and an empty logging key are present, so every value takes its
  // default. For address, port, poll time and file size the defaults differ from the initial
  // texts.
  WriteConfig(ConfigFileText({}, TSettings{}));
  const TFRLInfoServerOptions options(true);
  EXPECT_EQ(Snapshot(options), TSettings({
                                   {"ServerAddress", "127.0.0.1"},
                                   {"ServerPort", "8100"},
                                   {"FileID", kNullGuid},
                                   {"PollTime", "60000"},
                                   {"PlanDatei", ""},
                                   {"Username", ""},
                                   {"Password", ""},
                                   {"SitesPath", ""},
                                   {"Language", kProductLanguage},
                                   {"CompressionEnabled", "0"},
                                   {"MinFileSizeForComp", "8192"},
                                   {"LogActive", "0"},
                                   {"LogFilePath", ""},
                                   {"LogIP", "0"},
                                   {"LogDate", "0"},
                                   {"LogURL", "0"},
                                   {"LogBrowser", "0"},
                               }));
}

TEST_F(OptionsTest, TheFixtureLoadsIntoEverySetting) {
  // The fixture's port 70000 loads as written; it is cut to 16 bits only on its way to the
  // channel.
  fs::copy_file(FixturePath("OptionsSaved.xml"), ConfigFile());
  EXPECT_EQ(Snapshot(TFRLInfoServerOptions(true)), kFixture);
}

struct TReloadCase {
  const char* Name;
  std::function<void(OptionsTest&)> ChangeFile;
  TSettings Expected;
};
void PrintTo(const TReloadCase& c, std::ostream* os) {
  *os << c.Name;
}

// A new object loads kNew; then the file changes and the same object loads again.
class OptionsReload : public OptionsTest, public testing::WithParamInterface<TReloadCase> {};

// The same object reloads. Values present in the file are assigned, missing values within a
// present key go back to their defaults, and a missing key leaves its settings untouched.
TEST_P(OptionsReload, AssignsWhatTheFileHoldsAndKeepsWhatItsMissingKeysWouldHold) {
  const auto options = LoadedWith(kNew);
  GetParam().ChangeFile(*this);
  options->LoadPreferences();
  EXPECT_EQ(Snapshot(*options), GetParam().Expected);
}

// The non-log defaults, with the given address.
TSettings DefaultsWithAddress(const std::string& address) {
  TSettings settings = {{"ServerAddress", address},
                        {"ServerPort", "8100"},
                        {"FileID", kNullGuid},
                        {"PollTime", "60000"},
                        {"PlanDatei", ""},
                        {"Username", ""},
                        {"Password", ""},
                        {"SitesPath", ""},
                        {"Language", kProductLanguage},
                        {"CompressionEnabled", "0"},
                        {"MinFileSizeForComp", "8192"}};
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsReload,
    testing::Values(
        TReloadCase{"LogIPChangedToZero",
                    [](OptionsTest& test) {
                      test.WriteConfig(FullConfigFileText(With(kNew, "LogIP", "0")));
                    },
                    With(kNew, "LogIP", "0")},
        TReloadCase{"EveryValueChanged",
                    [](OptionsTest& test) { test.WriteConfig(FullConfigFileText(kOld)); }, kOld},
        TReloadCase{"MissingValuesFallBackToDefaults",
                    [](OptionsTest& test) {
                      // Only ServerAddress plus an empty logging key, so every other setting falls
                      // back to its default, and the log settings to their initial texts.
                      test.WriteConfig(ConfigFileText({{"ServerAddress", "x"}}, TSettings{}));
                    },
                    [] {
                      TSettings expected = DefaultsWithAddress("x");
                      for (const auto& setting : Part(kInitial, true)) expected.push_back(setting);
                      return expected;
                    }()},
        TReloadCase{"NoLoggingKeyKeepsTheLogSettings",
                    [](OptionsTest& test) {
                      // Without a logging key the log settings keep kNew's values while the others
                      // take kOld's. The password is transformed, as the file holds it.
                      test.WriteConfig(ConfigFileText(Part(FileTexts(kOld), false), std::nullopt));
                    },
                    [] {
                      TSettings expected = Part(kOld, false);
                      for (const auto& setting : Part(kNew, true)) expected.push_back(setting);
                      return expected;
                    }()},
        TReloadCase{"EmptyRootElementKeepsEverything",
                    [](OptionsTest& test) { test.WriteConfig("<Preferences/>"); }, kNew},
        TReloadCase{"RemovedFileKeepsEverything",
                    [](OptionsTest& test) { fs::remove(test.ConfigFile()); }, kNew},
        TReloadCase{"FileIDThatIsNoGuidReadsAsZeroAndTheLoadGoesOn",
                    [](OptionsTest& test) {
                      // A FileID that is not a GUID reads as the null GUID and raises nothing, and
                      // the rest of the file still loads.
                      test.WriteConfig(FullConfigFileText(With(kOld, "FileID", "kein GUID")));
                    },
                    With(kOld, "FileID", kNullGuid)}),
    [](const testing::TestParamInfo<TReloadCase>& info) { return info.param.Name; });

TEST_F(OptionsTest, PollTimeOfZeroOrLessOrMissingLoadsAs60000) {
  // Zero, a negative number, an empty text or a missing entry load as 60000; any positive value is
  // kept, up to 2147483647.
  const struct {
    std::optional<std::string> Stored;  // nothing: no "PollTime" entry
    uint32_t Loaded;
  } cases[] = {
      {"0", 60000},          {"-1", 60000}, {"-2147483648", 60000}, {"", 60000},
      {std::nullopt, 60000}, {"1", 1},      {"30000", 30000},       {"2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    TSettings main = {{"ServerAddress", "x"}};
    if (c.Stored) main.emplace_back("PollTime", *c.Stored);
    // No logging key is written, so only the main entries are read.
    WriteConfig(ConfigFileText(main, std::nullopt));
    EXPECT_EQ(TFRLInfoServerOptions(true).PollTime(), c.Loaded) << c.Stored.value_or("missing");
  }
}

struct TNameCaseCase {
  const char* Name;
  std::function<std::string(std::string_view)> Spell;
};
void PrintTo(const TNameCaseCase& c, std::ostream* os) {
  *os << c.Name;
}

class OptionsNameCase : public OptionsTest, public testing::WithParamInterface<TNameCaseCase> {};

TEST_P(OptionsNameCase, KeyAndValueNamesMatchWhateverTheirLetterCase) {
  // Element names and the entries' Name values are spelt in one letter case throughout. The
  // attribute names Name and Value, and the values themselves, stay as they are, so the stored
  // password is unchanged.
  const auto& spell = GetParam().Spell;
  std::string text =
      "<" + spell("Preferences") + ">\n  <" + spell("InfoServerConfiguration") + ">\n";
  // The password is transformed first, so the file holds what a save would write.
  const TSettings texts = FileTexts(kNew);
  const auto entries = [&](const TSettings& settings) {
    std::string lines;
    for (const auto& [name, value] : settings) {
      lines += "<" + spell("Entry") + " Name=\"" + spell(name) + "\" Value=\"" + value + "\"/>\n";
    }
    return lines;
  };
  text += entries(Part(texts, false));
  text += "<" + spell("LoggingOptions") + ">" + entries(Part(texts, true)) + "</" +
          spell("LoggingOptions") + ">\n";
  text += "</" + spell("InfoServerConfiguration") + "></" + spell("Preferences") + ">\n";
  WriteConfig(text);
  EXPECT_EQ(Snapshot(TFRLInfoServerOptions(true)), kNew);
}

// AsciiLowerCase and AsciiUpperCase change only ASCII letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsNameCase,
    testing::Values(
        TNameCaseCase{"LowerCase", [](std::string_view n) { return AsciiLowerCase(n); }},
        TNameCaseCase{"UpperCase", [](std::string_view n) { return AsciiUpperCase(n); }}),
    [](const testing::TestParamInfo<TNameCaseCase>& info) { return info.param.Name; });

// --- bad input -------------------------------------------------------------------------------

// The values that must hold an integer text, in the order they are read.
class OptionsConversionError : public OptionsTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(OptionsConversionError, KeepsTheValuesReadBeforeTheBadOneAndLeavesTheRest) {
  // Each integer setting in turn holds "acht". The load assigns in file order and stops at the bad
  // value.
  const std::string bad = GetParam();
  // The object starts from kOld, so every setting shows whether the failed load reached it.
  const auto options = LoadedWith(kOld);
  WriteConfig(FullConfigFileText(With(kNew, bad, "acht")));
  EXPECT_THROW(options->LoadPreferences(), EConvertError);

  const TSettings loaded = Snapshot(*options);
  bool before_bad = true;
  for (size_t i = 0; i < loaded.size(); ++i) {
    // From the bad setting on, every value must still be kOld's. The bad one itself is not
    // assigned, and neither is anything read after it.
    if (loaded[i].first == bad) before_bad = false;
    EXPECT_EQ(loaded[i], before_bad ? kNew[i] : kOld[i]) << "with " << bad << " not an integer";
  }
  // A new object with automatic loading is not created at all.
  EXPECT_THROW(TFRLInfoServerOptions(true), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Values, OptionsConversionError,
                         testing::Values("ServerPort", "PollTime", "CompressionEnabled",
                                         "MinFileSizeForComp", "LogActive", "LogIP", "LogDate",
                                         "LogURL", "LogBrowser"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // The setting's name serves as the test's name.
                           return std::string(info.param);
                         });

TEST_F(OptionsTest, AMalformedFileRaisesAnErrorNamingFileAndPlaceBeforeAssigningAnything) {
  const struct {
    const char* Text;
    int Line;
  } cases[] = {
      // The element "InfoServerConfiguration" is never closed.
      {"<?xml version=\"1.0\"?>\n<Preferences>\n  <InfoServerConfiguration>\n"
       "    <Entry Name=\"ServerAddress\" Value=\"x\"/>\n</Preferences>\n",
       5},
      // An attribute value without quotes.
      {"<Preferences>\n  <InfoServerConfiguration>\n    <Entry Name=ServerAddress/>\n", 3},
      // A file cut off inside a tag.
      {"\xEF\xBB\xBF<Preferences>\n<InfoServerConfiguration>\n<Entry Name=\"ServerAddress\" Va", 3},
  };
  for (const auto& c : cases) {
    const auto options = LoadedWith(kOld);
    WriteConfig(c.Text);
    try {
      options->LoadPreferences();
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const EHalvernXMLParseError& error) {
      // The error carries the file and line, and its message names both, giving the place in
      // German wording.
      EXPECT_EQ(error.FileName(), ConfigFile());
      EXPECT_EQ(error.Line(), c.Line) << c.Text;
      const std::string message = error.what();
      EXPECT_NE(message.find(ConfigFile()), std::string::npos) << message;
      EXPECT_NE(message.find("Zeile " + std::to_string(c.Line) + ", Spalte "), std::string::npos)
          << message;
    }
    // The parse fails before any value is assigned, so kOld stays whole.
    EXPECT_EQ(Snapshot(*options), kOld);
    EXPECT_THROW(TFRLInfoServerOptions(true), EHalvernXMLParseError);
  }
}

// --- saving ----------------------------------------------------------------------------------

struct TSaveOverCase {
  const char* Name;
  std::optional<std::string> Before;  // nothing: no file
};
void PrintTo(const TSaveOverCase& c, std::ostream* os) {
  *os << c.Name;
}

class OptionsSavedFile : public OptionsTest, public testing::WithParamInterface<TSaveOverCase> {};

TEST_P(OptionsSavedFile, MatchesTheHandWrittenFixtureByteForByte) {
  if (GetParam().Before) WriteConfig(*GetParam().Before);
  TFRLInfoServerOptions options(false);
  // The object does not load; only kFixture's values are set on it.
  Apply(options, kFixture);
  options.SavePreferences();
  // Whatever the file held before is gone: a new document is written.
  EXPECT_EQ(ReadConfig(), ReadFileText(FixturePath("OptionsSaved.xml")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsSavedFile,
    testing::Values(
        TSaveOverCase{"NoFile", std::nullopt},
        TSaveOverCase{
            "FileWithOtherContent",
            "<Konfiguration>\n  <Fremd><Entry Name=\"A\" Value=\"1\"/></Fremd>\n"
            "  <InfoServerConfiguration>\n"
            "    <Entry Name=\"Unbekannt\" Value=\"2\"/>\n"
            "    <Entry Name=\"ServerAddress\" Value=\"alt.example\"/>\n"
            "    <LoggingOptions><Entry Name=\"LogExtra\" Value=\"3\"/></LoggingOptions>\n"
            "  </InfoServerConfiguration>\n</Konfiguration>\n"},
        TSaveOverCase{"FileWithOldSettings", FullConfigFileText(kOld)}),
    [](const testing::TestParamInfo<TSaveOverCase>& info) { return info.param.Name; });

// Appends `second` to `first`, keeping the order of both.
TSettings Joined(TSettings first, const TSettings& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Files as saves before wrote them. A save writes them again byte for byte
// and a load gives back every value, so that a file does not change merely
// because a newer program saved it.
struct TWrittenFileCase {
  const char* Name;
  const char* Fixture;
  std::function<void(TFRLInfoServerOptions&)> Fill;
  TSettings Values;  // after Fill, and after loading the fixture
};
void PrintTo(const TWrittenFileCase& c, std::ostream* os) {
  *os << c.Name;
}

// Every value set, none of them its default: texts that the file escapes,
// a password whose transform gives surrogates and other units, a port
// beyond the signed range, the smallest integer, every log field.
const TSettings kEveryValue = {
    {"ServerAddress", "plan<server> & \"central\" 'eins'"},
    {"ServerPort", "4294967295"},
    {"FileID", "{FEDCBA98-7654-3210-0F1E-2D3C4B5A6978}"},
    {"PollTime", "90000"},
    {"PlanDatei", "Stundenplan 2025/26 – Vertretung.gpn"},
    {"Username", "Schulbüro Nord"},
    {"Password", "Kennwort–2025€’ & <ok>"},
    {"SitesPath", "/srv/ferulan/sites mit Leerzeichen"},
    {"Language", "IT"},
    {"CompressionEnabled", "1"},
    {"MinFileSizeForComp", "-2147483648"},
    {"LogActive", "1"},
    {"LogFilePath", "/var/log/ferulan/requests & more.log"},
    {"LogIP", "1"},
    {"LogDate", "1"},
    {"LogURL", "1"},
    {"LogBrowser", "1"},
};

class OptionsWrittenFile : public OptionsTest,
                           public testing::WithParamInterface<TWrittenFileCase> {};

TEST_P(OptionsWrittenFile, IsWrittenAgainByteForByteAndLoadsToTheSameValues) {
  TFRLInfoServerOptions saved(false);
  GetParam().Fill(saved);
  // The starting values must match before the save, so any byte difference comes from the writer
  // and not from the filling.
  ASSERT_EQ(Snapshot(saved), GetParam().Values);
  saved.SavePreferences();
  EXPECT_EQ(ReadConfig(), ReadFileText(FixturePath(GetParam().Fixture)));

  // copy_file refuses an existing target by default, so the saved file is removed first.
  fs::remove(ConfigFile());
  fs::copy_file(FixturePath(GetParam().Fixture), ConfigFile());
  TFRLInfoServerOptions loaded(false);
  // Filled with kOld before loading, so every value checked must have come from the fixture.
  Apply(loaded, kOld);
  loaded.LoadPreferences();
  EXPECT_EQ(Snapshot(loaded), GetParam().Values);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsWrittenFile,
    testing::Values(
        TWrittenFileCase{"Defaults", "OptionsDefaults.xml",
                         [](TFRLInfoServerOptions& options) { options.LoadDefaults(); },
                         Joined(DefaultsWithAddress("127.0.0.1"), Part(kInitial, true))},
        TWrittenFileCase{"EveryValue", "OptionsEveryValue.xml",
                         [](TFRLInfoServerOptions& options) { Apply(options, kEveryValue); },
                         kEveryValue}),
    [](const testing::TestParamInfo<TWrittenFileCase>& info) { return info.param.Name; });

TEST_F(OptionsTest, EverySettingSurvivesSaveAndLoad) {
  // Each set is saved by one object and loaded by a separate one, so nothing passes between them
  // in memory; one set has a negative file-size threshold and log flags that differ from kNew.
  const TSettings cases[] = {
      kOld,
      kNew,
      kFixture,
      With(With(With(kNew, "LogDate", "1"), "LogBrowser", "1"), "MinFileSizeForComp", "-1"),
      // A port beyond the signed range keeps its bit pattern.
      With(With(kOld, "ServerPort", "4294967295"), "PollTime", "1"),
  };
  for (const TSettings& settings : cases) {
    TFRLInfoServerOptions saved(false);
    Apply(saved, settings);
    saved.SavePreferences();
    TFRLInfoServerOptions loaded(false);
    loaded.LoadPreferences();
    EXPECT_EQ(Snapshot(loaded), settings);
  }
}

TEST_F(OptionsTest, PasswordIsStoredWithEveryUtf16UnitComplementedAndReadBack) {
  const struct {
    const char* Clear;
    const char* Stored;  // the bytes of the "Value" text
  } cases[] = {
      {"", ""},
      {"abc", "\xEF\xBE\x9E\xEF\xBE\x9D\xEF\xBE\x9C"},  // U+FF9E U+FF9D U+FF9C
      {"ü", "\xEF\xBC\x83"},                            // U+FF03
      // Characters from U+2000 to U+27FF become surrogates: unpaired ones keep
      // their three-byte form, a high one before a low one makes a pair.
      {"€", "\xED\xBD\x93"},                             // U+DF53
      {"–", "\xED\xBF\xAC"},                             // U+DFEC
      {"€✓", "\xED\xBD\x93\xED\xA3\xAC"},                // U+DF53 U+D8EC
      {"✓€", "\xF1\x8B\x8D\x93"},                        // U+D8EC U+DF53: one pair
      {"\xF0\x9F\x98\x80", "\xE2\x9F\x82\xE2\x87\xBF"},  // U+1F600 -> U+27C2 U+21FF
  };
  for (const auto& c : cases) {
    TFRLInfoServerOptions saved(false);
    // SetPassword takes the clear text; the transform happens on save.
    saved.SetPassword(c.Clear);
    saved.SavePreferences();
    EXPECT_EQ(StoredPasswordBytes(ReadConfig()), c.Stored) << c.Clear;
    // A new object with automatic loading must read the clear text back.
    EXPECT_EQ(TFRLInfoServerOptions(true).Password(), c.Clear);
  }
}

TEST_F(OptionsTest, PasswordsWithPunctuationOfTheGeneralBlockSurviveSaveAndLoad) {
  // Characters of the general punctuation block, characters beyond it and the XML special
  // characters must all come back unchanged.
  for (const std::string password : {"Schlüssel–2024€", "€–€–", "‰‹›†‡•…", "a\xE2\x80\x8B z", "✓✓✓",
                                     "日本語パスワード", "\"<&>'"}) {
    TFRLInfoServerOptions saved(false);
    saved.SetPassword(password);
    saved.SavePreferences();
    EXPECT_EQ(TFRLInfoServerOptions(true).Password(), password);
  }
}

TEST_F(OptionsTest, ANewFileIsForItsOwnerOnlyAndAnExistingOneKeepsItsMode) {
  // A new file is created 0600 whatever the umask. An existing file keeps its mode even when the
  // umask would remove bits from it, or would remove none.
  const struct {
    std::optional<mode_t> Existing;  // nothing: no file before
    mode_t Umask;
    mode_t Expected;
  } cases[] = {
      {std::nullopt, 022, 0600}, {std::nullopt, 0, 0600}, {0644, 022, 0644},
      {0640, 0, 0640},           {0600, 077, 0600},
  };
  for (const auto& c : cases) {
    // Each case starts without a file.
    fs::remove(ConfigFile());
    if (c.Existing) {
      WriteConfig("<Preferences/>");
      ASSERT_EQ(chmod(ConfigFile().c_str(), *c.Existing), 0);
    }
    // The umask is restored right after the save, so later cases and tests run with the process's
    // own.
    const mode_t old_umask = umask(c.Umask);
    TFRLInfoServerOptions(false).SavePreferences();
    umask(old_umask);
    EXPECT_EQ(FileMode(ConfigFile()), c.Expected)
        << "existing " << std::oct << c.Existing.value_or(0) << ", umask " << c.Umask;
  }
}

// Counts the direct entries of the folder, not those below them.
size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Saves in a child process whose files may not grow beyond `limit` bytes;
// returns the child's exit code: 0 when the save raised a file error.
int SaveWithFileSizeLimit(TFRLInfoServerOptions& options, rlim_t limit) {
  // The child saves its own copy of `options` made by fork, so the parent's object is untouched.
  const pid_t child = fork();
  if (child == 0) {
    // Without this, the file-size limit would kill the child with SIGXFSZ instead of letting the
    // write fail.
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    rlimit size{limit, limit};
    // Soft and hard limits are both `limit`, so the child cannot raise them again.
    setrlimit(RLIMIT_FSIZE, &size);
    // 1 means the save succeeded, and 2 that it raised an error of another type.
    int code = 1;
    try {
      options.SavePreferences();
    } catch (const EHalvernPreferencesFileError&) {
      code = 0;
    } catch (...) {
      code = 2;
    }
    // _exit ends the child without running exit handlers or destructors that belong to the test
    // process it was copied from.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal reports 100 plus the signal number, a value no normal exit above
  // gives.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(OptionsTest, AFailedSaveRaisesAFileErrorAndNeverTouchesTheOldFile) {
  const std::string old_text = FullConfigFileText(kOld);
  WriteConfig(old_text);
  TFRLInfoServerOptions options(false);
  Apply(options, kNew);
  // 8192 characters in one value make the file exceed the 1024-byte limit.
  options.SetPlanDatei(std::string(8192, 'p'));
  EXPECT_EQ(SaveWithFileSizeLimit(options, 1024), 0);
  // The failed save must leave the old file's text exactly as it was.
  EXPECT_EQ(ReadConfig(), old_text);
  // No temporary file is left beside it.
  EXPECT_EQ(EntriesIn(fs::path(ConfigFile()).parent_path().string()), 1u);
  // The parent has no limit, so the same values save.
  options.SavePreferences();  // without the limit the same save succeeds
  EXPECT_NE(ReadConfig().find(std::string(8192, 'p')), std::string::npos);
}

TEST_F(OptionsTest, SavingWhereNoFileCanBeRaisesAFileErrorAndCreatesNothing) {
  const std::string folder = (fs::path(FAppData) / kConfigurationFolder).string();
  // A folder in place of the file.
  fs::create_directory(ConfigFile());
  // A folder where the file should be cannot be replaced by a file. The save raises, the folder
  // stays, and nothing is added beside it.
  EXPECT_THROW(TFRLInfoServerOptions(false).SavePreferences(), EHalvernPreferencesFileError);
  EXPECT_TRUE(fs::is_directory(ConfigFile()));
  EXPECT_EQ(EntriesIn(folder), 1u);
  // A file in place of a folder above it: no folder can be created there.
  fs::remove_all(fs::path(FAppData) / "Quelmar Systems");
  // A plain file now stands where the company folder belongs, so no folder can be created below
  // it.
  WriteFileText((fs::path(FAppData) / "Quelmar Systems").string(), "a file");
  EXPECT_THROW(TFRLInfoServerOptions(false).SavePreferences(), EHalvernPreferencesFileError);
  EXPECT_TRUE(fs::is_regular_file(fs::path(FAppData) / "Quelmar Systems"));
  // The application-data folder still holds only that file.
  EXPECT_EQ(EntriesIn(FAppData), 1u);
}

TEST_F(OptionsTest, AMissingFolderIsCreatedWithTheFoldersAboveItForTheOwnerOnly) {
  const fs::path company = fs::path(FAppData) / "Quelmar Systems";
  // The application-data folder already exists with 0755, to show that a save leaves existing
  // folders alone.
  ASSERT_EQ(chmod(FAppData.c_str(), 0755), 0);
  // The umasks range from none to one that removes every bit for group and others.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    fs::remove_all(company);
    const mode_t old_umask = umask(mask);
    TFRLInfoServerOptions saved(false);
    Apply(saved, kNew);
    saved.SavePreferences();
    umask(old_umask);
    // Both created folders are 0700 and the file is 0600, whatever the umask.
    EXPECT_EQ(FileMode(company.string()), 0700u) << "umask " << std::oct << mask;
    EXPECT_EQ(FileMode((company / "ferulan 6 InfoServer").string()), 0700u);
    EXPECT_EQ(FileMode(ConfigFile()), 0600u);
    EXPECT_EQ(FileMode(FAppData), 0755u);  // an existing folder stays as it is
    EXPECT_EQ(Snapshot(TFRLInfoServerOptions(true)), kNew);
  }
}

TEST_F(OptionsTest, SavingByRootKeepsTheOwnerGroupAndModeOfTheFile) {
  // Changing a file's owner needs root; for other users the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "only root can save a file that another user owns";
  WriteConfig(FullConfigFileText(kOld));
  // An owner and group other than root's, so keeping them cannot be mistaken for the defaults of a
  // file root creates.
  ASSERT_EQ(chown(ConfigFile().c_str(), 65534, 4321), 0);
  ASSERT_EQ(chmod(ConfigFile().c_str(), 0640), 0);
  TFRLInfoServerOptions saved(true);
  Apply(saved, kNew);
  saved.SavePreferences();
  struct stat status {};
  ASSERT_EQ(stat(ConfigFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 4321u);
  // The file keeps its owner, group and mode after the save replaced its content.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Snapshot(TFRLInfoServerOptions(true)), kNew);
}

TEST_F(OptionsTest, LoadDefaultsGivesWhatAKeyWithoutValuesGivesWhateverWasSetBefore) {
  // A configuration key and a logging key with no entries, so the load gives every default.
  WriteConfig(ConfigFileText({}, TSettings{}));
  const TSettings from_file = Snapshot(TFRLInfoServerOptions(true));
  for (const TSettings& before : {kOld, kNew}) {
    TFRLInfoServerOptions options(false);
    Apply(options, before);
    // LoadDefaults overwrites every setting, whatever was set before.
    options.LoadDefaults();
    EXPECT_EQ(Snapshot(options), from_file);
  }
  // It reads no file.
  WriteConfig(FullConfigFileText(kNew));
  // A complete file holding kNew now exists, yet LoadDefaults still gives the defaults, because it
  // reads no file.
  TFRLInfoServerOptions options(false);
  options.LoadDefaults();
  EXPECT_EQ(Snapshot(options), from_file);
}

TEST_F(OptionsTest, SetFilePathLoadsAndSavesThatFileOnly) {
  const std::string other = FFolder.File("elsewhere/config.xml");
  fs::create_directories(fs::path(other).parent_path());
  WriteFileText(other, FullConfigFileText(kOld));
  TFRLInfoServerOptions options(false);
  // SetFilePath replaces the path taken from the application-data folder.
  options.SetFilePath(other);
  EXPECT_EQ(options.FilePath(), other);
  options.LoadPreferences();
  EXPECT_EQ(Snapshot(options), kOld);
  Apply(options, kNew);
  options.SavePreferences();
  // The save went to the other path, and the default file was never created.
  EXPECT_FALSE(fs::exists(ConfigFile()));
  TFRLInfoServerOptions loaded(false);
  loaded.SetFilePath(other);
  loaded.LoadPreferences();
  EXPECT_EQ(Snapshot(loaded), kNew);
}

// --- keeping a file that does not load ---------------------------------------------------

TEST_F(OptionsTest, ABrokenFileIsKeptAsBakReplacingAnOlderOneBeforeTheSoundFileIsSaved) {
  // A file cut off inside a tag, so the load raises a parse error.
  const std::string broken = "<Preferences>\n  <InfoServerConfiguration>\n  <Entry Name=";
  const std::string backup = ConfigFile() + ".bak";
  const std::string elsewhere = FFolder.File("elsewhere.txt");
  struct TCase {
    const char* Name;
    std::function<void()> OlderBackup;
  };
  const TCase cases[] = {
      {"NoOlderBackup", [] {}},
      {"OlderBackupReadableByOthers",
       [&] {
         // An older backup readable by others is replaced, and the new backup must still be 0600.
         WriteFileText(backup, "older backup");
         chmod(backup.c_str(), 0644);
       }},
      {"OlderBackupIsALink",
       [&] {
         WriteFileText(elsewhere, "not to be touched");
         // The backup name is a symbolic link to another file. Keeping must replace the link, not
         // write through it.
         fs::create_symlink(elsewhere, backup);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts without a backup.
    fs::remove(backup);
    c.OlderBackup();
    WriteConfig(broken);
    // The broken file's mode, which the later save must keep.
    ASSERT_EQ(chmod(ConfigFile().c_str(), 0640), 0);
    EXPECT_THROW(TFRLInfoServerOptions(true), EHalvernXMLParseError);

    // Returns the backup's path: the configuration file's path plus ".bak".
    EXPECT_EQ(FRLKeepBrokenConfigurationFile(ConfigFile()), backup);
    EXPECT_FALSE(fs::is_symlink(backup));
    EXPECT_EQ(ReadFileText(backup), broken);
    EXPECT_EQ(FileMode(backup), 0600u);
    // Keeping copies the broken file; the file itself stays until the save replaces it.
    EXPECT_EQ(ReadConfig(), broken);  // the file itself is left to the save

    TFRLInfoServerOptions saved(false);
    Apply(saved, kNew);
    saved.SavePreferences();
    EXPECT_EQ(Snapshot(TFRLInfoServerOptions(true)), kNew);
    // The saved file keeps the broken file's mode 0640.
    EXPECT_EQ(FileMode(ConfigFile()), 0640u);
    // The save leaves the backup as it was.
    EXPECT_EQ(ReadFileText(backup), broken);
  }
  // The link's target was never written.
  EXPECT_EQ(ReadFileText(elsewhere), "not to be touched");
}

TEST_F(OptionsTest, KeepingAMissingFileKeepsNothingAndAnUnreadableOneRaises) {
  // With no file there is nothing to keep, so the result is an empty text and no backup appears.
  EXPECT_EQ(FRLKeepBrokenConfigurationFile(ConfigFile()), "");
  EXPECT_FALSE(fs::exists(ConfigFile() + ".bak"));
  fs::create_directory(ConfigFile());  // a folder cannot be read as a file
  // A path that exists but cannot be read as a file raises, and still no backup is created.
  EXPECT_THROW(FRLKeepBrokenConfigurationFile(ConfigFile()), EHalvernPreferencesFileError);
  EXPECT_FALSE(fs::exists(ConfigFile() + ".bak"));
}

// --- the remote objects -------------------------------------------------------------------

// The owned channel, reached through the read-only proxy.
THalvernTCPRemoteChannel& ChannelOf(const TFRLInfoServerOptions& options) {
  // The channel is reached through a base-class pointer. dynamic_cast yields null when it is not a
  // TCP channel, and the throw turns that into a test error instead of a null dereference.
  auto* channel =
      dynamic_cast<THalvernTCPRemoteChannel*>(options.RemoteProxy()->RemoteClient()->Channel());
  if (channel == nullptr) throw std::runtime_error("the proxy's client has no TCP channel");
  return *channel;
}

TEST_F(OptionsTest, OwnsAProxyOnAClientOnAChannelToTheConfiguredServer) {
  fs::copy_file(FixturePath("OptionsSaved.xml"), ConfigFile());
  // Automatic loading from the fixture; creating the object must set up proxy, client and channel.
  const TFRLInfoServerOptions options(true);

  const THalvernRemoteStorageServiceProxy* proxy = options.RemoteProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->ServiceID(), 4);
  EXPECT_EQ(proxy->Storage(), nullptr);
  const THalvernRemoteClient* client = proxy->RemoteClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Version(), "6.0.173");
  // The client holds the loaded user name and the clear password.
  EXPECT_EQ(client->UserName(), "Schulbüro");
  EXPECT_EQ(client->Password(), "abc");
  // Creating the objects opens no connection: the client is disconnected and the channel is
  // closed.
  EXPECT_TRUE(client->Disconnected());
  EXPECT_EQ(ChannelOf(options).RemoteHost(), "planserver.schule.example");
  // The fixture's port 70000: only the low 16 bits reach the channel.
  EXPECT_EQ(ChannelOf(options).RemotePort(), 4464);
  EXPECT_FALSE(ChannelOf(options).IsOpen());
}

TEST_F(OptionsTest, ApplyRemoteChannelOptionsSetsHostAndTheLow16BitsOfThePort) {
  TFRLInfoServerOptions options(false);
  const struct {
    uint32_t Port;
    uint16_t ChannelPort;
  } cases[] = {{8100, 8100}, {70000, 4464}, {65536, 0}, {65535, 65535}, {4294967295u, 65535}};
  for (const auto& c : cases) {
    options.SetServerAddress("host-" + std::to_string(c.Port));
    options.SetServerPort(c.Port);
    // Each call takes the current address and port.
    options.ApplyRemoteChannelOptions();
    EXPECT_EQ(ChannelOf(options).RemotePort(), c.ChannelPort) << c.Port;
    EXPECT_EQ(ChannelOf(options).RemoteHost(), "host-" + std::to_string(c.Port));
  }
  // The client's credentials are those of the creation.
  options.SetUsername("other");
  options.SetPassword("secret");
  options.ApplyRemoteChannelOptions();
  // The object was created without loading, so the client still holds the empty credentials it had
  // at that moment.
  EXPECT_EQ(options.RemoteProxy()->RemoteClient()->UserName(), "");
  EXPECT_EQ(options.RemoteProxy()->RemoteClient()->Password(), "");
}

TEST_F(OptionsTest, AssignValuesCopiesEverySettingButTheFileAndAppliesTheChannel) {
  TFRLInfoServerOptions source(false);
  Apply(source, kFixture);
  // The target's file lies elsewhere, and stays there.
  const TEnvironmentVariable elsewhere(kCommonAppDataVariable, FFolder.File("elsewhere"));
  TFRLInfoServerOptions target(false);
  Apply(target, kOld);
  const std::string target_file = target.FilePath();
  ASSERT_NE(target_file, source.FilePath());

  // Copies every setting and applies host and port to the target's own channel.
  target.AssignValues(source);

  EXPECT_EQ(Snapshot(target), kFixture);
  EXPECT_EQ(target.FilePath(), target_file);
  EXPECT_EQ(ChannelOf(target).RemoteHost(), "planserver.schule.example");
  EXPECT_EQ(ChannelOf(target).RemotePort(), 4464);
  // Each object keeps its own proxy; nothing is shared between them.
  EXPECT_NE(target.RemoteProxy(), source.RemoteProxy());
}

}  // namespace
