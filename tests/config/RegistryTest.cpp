// The platform stand-ins the configuration relies on: escaped key names,
// the registry file and its preferences view, the application-data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "config/HalvernPreferences.h"
#include "platform/AppData.h"
#include "platform/Registry.h"
#include "platform/XmlNames.h"
#include "support/Environment.h"

namespace {

namespace fs = std::filesystem;

// The full key most tests read. Its first segment names the root element, and the spaces in the
// inner segments mean the fixture must store those segments in escaped form.
constexpr const char* kInfoServerKey =
    "HKEY_LOCAL_MACHINE\\Software\\Quelmar Systems\\ferulan 6\\InfoServer";

// A temporary folder holding a copy of the registry fixture, with
// $FERULAN_REGISTRY pointing to it.
class RegistryFileTest : public testing::Test {
 protected:
  // Each test gets its own folder, so tests can delete or rewrite the registry file without
  // touching the checked-in fixture or one another. mkdtemp replaces the trailing X characters in
  // place, which is why the pattern is a mutable std::string passed through data(). A failure
  // throws, and gtest reports that as a failed test.
  RegistryFileTest() {
    std::string pattern = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = pattern;
    FRegistryFile = (FFolder / "registry.xml").string();
    // The fixture is copied rather than pointed at. copy_file refuses an existing target, which
    // cannot happen here because the folder is brand new.
    fs::copy_file(fs::path(HALVERN_SOURCE_DIR) / "tests" / "config" / "fixtures" / "registry.xml",
                  FRegistryFile);
    // Kept in an optional so the destructor can end it at a chosen point, before the folder is
    // removed.
    FVariable.emplace(kRegistryFileVariable, FRegistryFile);
  }
  ~RegistryFileTest() override {
    // The variable is released before the folder it names is deleted. The error_code overload
    // keeps a cleanup failure from throwing out of a destructor.
    FVariable.reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }

  // Binary mode with trunc writes the text byte for byte over any earlier content, so an empty
  // string leaves a zero-length file. The temporary stream is closed at the end of the statement,
  // before the next read.
  void WriteRegistry(const std::string& text) {
    std::ofstream(FRegistryFile, std::ios::binary | std::ios::trunc) << text;
  }

  // The folder is removed whole in the destructor. FRegistryFile is the path the environment
  // variable carries and that each test rewrites or reads.
  fs::path FFolder;
  std::string FRegistryFile;
  std::optional<TEnvironmentVariable> FVariable;
};

// --- escaped key names ---------------------------------------------------------------

struct TNameCase {
  // The registry name as UTF-8 text. Element is the XML element name it must map to.
  const char* Key;
  const char* Element;
};

// Every pair is checked in both directions, so encoding and decoding must be exact inverses for
// these inputs. A leading digit or hyphen is escaped, but the same characters later in a name are
// kept, as in "-a.b-c". Non-ASCII letters and a plain leading underscore pass through unchanged.
TEST(XmlNames, KeyNamesThatAreNoElementNamesAreEscapedAndReadBack) {
  const TNameCase cases[] = {
      {"InfoServer", "InfoServer"},
      {"Quelmar Systems", "Quelmar_x0020_Systems"},
      {"ferulan 6", "ferulan_x0020_6"},
      {"6 InfoServer", "_x0036__x0020_InfoServer"},
      {"-a.b-c", "_x002D_a.b-c"},
      {"a:b", "a_x003A_b"},
      {"a/b\\c", "a_x002F_b_x005C_c"},
      {"Straße_Größe", "Straße_Größe"},
      {"_private", "_private"},
      {"a_x0020_b", "a_x005F_x0020_b"},     // looks like an escape: its underscore is escaped
      {"a_xyz_b", "a_xyz_b"},               // does not: taken as it stands
      {"\xED\xA0\x80", "_xD800_"},          // an unpaired surrogate
      {"\xF3\xB0\x80\x80", "_x000F0000_"},  // a private-use character beyond 16 bits
  };
  for (const TNameCase& c : cases) {
    // Streaming the input into the failure message names the case that failed.
    EXPECT_EQ(EncodeXmlName(c.Key), c.Element) << c.Key;
    EXPECT_EQ(DecodeXmlName(c.Element), c.Key) << c.Element;
  }
}

// Decoding accepts more than encoding writes, for example a surrogate pair escaped as two units or
// lower-case hex digits, so only one direction is checked. An upper-case X or fewer than four
// digits is not an escape and is kept literally.
TEST(XmlNames, DecodingAcceptsWhatOtherWritersProduce) {
  const TNameCase cases[] = {
      {"Quelmar Systems", "Quelmar_x0020_Systems"},
      {"a b", "a_x0020_b"},
      {"\xF0\x9F\x98\x80", "_xD83D__xDE00_"},  // an escaped surrogate pair
      {"ä", "_x00e4_"},                        // lower-case hexadecimal digits
      {"_X0020_", "_X0020_"},                  // not an escape
      {"_x002_", "_x002_"},                    // too short
  };
  for (const TNameCase& c : cases) EXPECT_EQ(DecodeXmlName(c.Element), c.Key) << c.Element;
}

// The element is decoded before comparing, and only A to Z fold case. An escaped space matches a
// space but not an underscore, a non-ASCII letter must match its case exactly, and a prefix alone
// is not a match.
TEST(XmlNames, ElementsMatchKeysIgnoringTheCaseOfAToZOnly) {
  EXPECT_TRUE(ElementNameIsKey("Quelmar_x0020_Systems", "QUELMAR systems"));
  EXPECT_TRUE(ElementNameIsKey("InfoServer", "infoserver"));
  EXPECT_FALSE(ElementNameIsKey("Quelmar_x0020_Systems", "Quelmar_Systems"));
  EXPECT_FALSE(ElementNameIsKey("Ärger", "ärger"));
  EXPECT_FALSE(ElementNameIsKey("Info", "InfoServer"));
}

// --- folders and paths ------------------------------------------------------------------

TEST(AppData, CommonFolderComesFromTheEnvironmentOrTheDefault) {
  // An unset or empty variable falls back to the default, and trailing slashes are dropped. A lone
  // slash is kept.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "/var/lib"},         {"", "/var/lib"}, {"/tmp/appdata", "/tmp/appdata"},
      {"/tmp/appdata//", "/tmp/appdata"}, {"/", "/"},
  };
  for (const auto& [value, expected] : cases) {
    // A new variable is made in each iteration, so every case starts from its own setting.
    // value_or labels the unset case in failure output.
    const TEnvironmentVariable variable(kCommonAppDataVariable, value);
    EXPECT_EQ(CommonAppDataFolder(), expected) << value.value_or("<unset>");
  }
}

TEST(RegistryPath, RegistryFileComesFromTheEnvironmentOrTheDefault) {
  {
    // The inner block ends this variable before the second one is set for the rest of the test.
    const TEnvironmentVariable variable(kRegistryFileVariable, std::nullopt);
    EXPECT_EQ(RegistryFilePath(), "/etc/ferulan/registry.xml");
  }
  const TEnvironmentVariable variable(kRegistryFileVariable, "/tmp/r.xml");
  EXPECT_EQ(RegistryFilePath(), "/tmp/r.xml");
}

// --- the registry file ------------------------------------------------------------------

TEST_F(RegistryFileTest, ReadsTheProductValuesThroughEscapedKeyNames) {
  EXPECT_EQ(ReadRegistryString(kInfoServerKey, "ProductVersion"), "6.0.173");
  // Value names match regardless of case.
  EXPECT_EQ(ReadRegistryString(kInfoServerKey, "productlanguage"), "en");
  // Key segments also match regardless of case, and a trailing backslash is accepted.
  EXPECT_EQ(ReadRegistryString("hkey_local_machine\\SOFTWARE\\quelmar systems\\Ferulan 6\\"
                               "infoserver\\",
                               "ProductVersion"),
            "6.0.173");
}

// Every miss gives empty text rather than an error: an unknown value, an unknown key, another
// root, or a segment written in unescaped form.
TEST_F(RegistryFileTest, AnythingMissingReadsAsEmptyText) {
  EXPECT_EQ(ReadRegistryString(kInfoServerKey, "Missing"), "");
  EXPECT_EQ(ReadRegistryString("HKEY_LOCAL_MACHINE\\Software\\Other", "ProductVersion"), "");
  EXPECT_EQ(ReadRegistryString("HKEY_CURRENT_USER\\Software\\Quelmar Systems\\ferulan 6\\"
                               "InfoServer",
                               "ProductVersion"),
            "");
  // "Quelmar_Systems" is not the escaped "Quelmar Systems".
  EXPECT_EQ(ReadRegistryString("HKEY_LOCAL_MACHINE\\Software\\Quelmar_Systems\\ferulan 6\\"
                               "InfoServer",
                               "ProductVersion"),
            "");
}

TEST_F(RegistryFileTest, AMissingOrMalformedFileIsAnEmptyRegistry) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Missing", std::nullopt},
      {"Malformed", "<Preferences><HKEY_LOCAL_MACHINE></Preferences>"},
      {"Empty", ""},
  };
  for (const auto& [description, content] : cases) {
    // Removing the file first means the "Missing" case has no file. The other cases then write
    // their own content.
    fs::remove(FRegistryFile);
    if (content) WriteRegistry(*content);
    // Built fresh in each iteration, so it reflects the file just prepared.
    const TRegistryFile registry;
    // The path is still reported even when the file cannot be read.
    EXPECT_EQ(registry.FilePath(), FRegistryFile) << description;
    EXPECT_FALSE(registry.Loaded()) << description;
    EXPECT_FALSE(registry.KeyExists("HKEY_LOCAL_MACHINE")) << description;
    EXPECT_EQ(ReadRegistryString(kInfoServerKey, "ProductVersion"), "") << description;
  }
}

TEST_F(RegistryFileTest, ListsKeysAndValuesAndReadsBinaryContent) {
  const TRegistryFile registry;
  ASSERT_TRUE(registry.Loaded());
  // Names come back decoded and in the fixture's order, as shown by InfoServer listed before
  // Client, and only direct children are listed.
  EXPECT_EQ(registry.KeyNames("HKEY_LOCAL_MACHINE\\Software\\Quelmar Systems"),
            std::vector<std::string>{"ferulan 6"});
  EXPECT_EQ(registry.KeyNames("HKEY_LOCAL_MACHINE\\Software\\Quelmar Systems\\ferulan 6"),
            (std::vector<std::string>{"InfoServer", "Client"}));
  EXPECT_EQ(registry.ValueNames(kInfoServerKey).size(), 6u);
  // ReadData gives the stored text of a binary value. ReadValue yields nothing for it, and
  // ValueExists still finds it regardless of case.
  EXPECT_EQ(registry.ReadData(kInfoServerKey, "Signature"), "Zm9vYmFy");
  EXPECT_EQ(registry.ReadValue(kInfoServerKey, "Signature"), std::nullopt);
  EXPECT_TRUE(registry.ValueExists(kInfoServerKey, "SIGNATURE"));
}

// --- the registry as preferences ----------------------------------------------------------

TEST_F(RegistryFileTest, PreferencesReadTheInstallationValues) {
  // The view is bound to one root. Its current key is empty until a key is opened.
  THalvernRegistryPreferences registry("HKEY_LOCAL_MACHINE");
  EXPECT_EQ(registry.GetCurrentKey(), "");
  // false means the key is only opened, never created. The path is relative to the root.
  ASSERT_TRUE(registry.OpenKey("Software\\Quelmar Systems\\ferulan 6\\InfoServer", false));
  EXPECT_EQ(registry.GetCurrentKey(), "Software\\Quelmar Systems\\ferulan 6\\InfoServer");
  EXPECT_EQ(registry.ReadString("ProductVersion", ""), "6.0.173");
  EXPECT_EQ(registry.ReadInteger("InstallCount", 0), 3);
  EXPECT_EQ(registry.ReadGuid("InstallID", TGUID{}),
            *TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
  char buffer[8] = {};
  // The buffer is larger than the data. The return value is the byte count actually copied, and
  // the comparison uses that length, so no terminator is needed.
  EXPECT_EQ(registry.ReadBinary("Signature", buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "foobar");
  // InfoServer holds values but no child keys, so this is false.
  EXPECT_FALSE(registry.HasSubKeys());  // values do not count in the registry
  TStringList names;
  registry.GetValueNames(names);
  EXPECT_EQ(names.front(), "ProductVersion");
}

// Each failed conversion or missing value gives back the caller's default instead of raising.
TEST_F(RegistryFileTest, PreferencesReadsThatFailGiveTheDefault) {
  THalvernRegistryPreferences registry("HKEY_LOCAL_MACHINE");
  // A leading backslash makes the path absolute from the root; here that reaches the same key.
  ASSERT_TRUE(registry.OpenKey("\\Software\\Quelmar Systems\\ferulan 6\\InfoServer", false));
  EXPECT_EQ(registry.ReadInteger("BrokenNumber", 7), 7);  // the XML store would raise here
  EXPECT_TRUE(registry.ReadBoolean("BrokenNumber", true));
  EXPECT_EQ(registry.ReadDateTime("ProductVersion", 1.5), 1.5);
  EXPECT_EQ(registry.ReadFloat("ProductLanguage", 2.5), 2.5);
  EXPECT_EQ(registry.ReadGuid("ProductVersion", TGUID{}), TGUID{});
  EXPECT_EQ(registry.ReadString("Missing", "d"), "d");
  char buffer[4];
  // A text value is not binary, so nothing is copied and 0 is returned. The buffer is left unread.
  EXPECT_EQ(registry.ReadBinary("ProductVersion", buffer, sizeof buffer), 0);
  EXPECT_EQ(registry.ReadBinary("Missing", buffer, sizeof buffer), 0);
}

TEST_F(RegistryFileTest, PreferencesPathsAreRelativeUnlessTheyBeginWithABackslash) {
  THalvernRegistryPreferences registry("HKEY_LOCAL_MACHINE");
  ASSERT_TRUE(registry.OpenKey("Software\\Quelmar Systems", false));
  EXPECT_TRUE(registry.HasSubKeys());
  // A relative path may span several segments below the current key.
  EXPECT_TRUE(registry.KeyExists("ferulan 6\\Client"));
  // Relative to the current key, this would mean a nested Software key that does not exist. Only
  // the absolute form finds the root's Software key.
  EXPECT_FALSE(registry.KeyExists("Software"));
  EXPECT_TRUE(registry.KeyExists("\\Software"));
  ASSERT_TRUE(registry.OpenKey("ferulan 6", false));
  EXPECT_EQ(registry.GetCurrentKey(), "Software\\Quelmar Systems\\ferulan 6");
  TStringList names;
  registry.GetKeyNames(names);
  EXPECT_EQ(names, (TStringList{"InfoServer", "Client"}));
  // A failed open leaves the current key as it was.
  EXPECT_FALSE(registry.OpenKey("Missing", false));
  EXPECT_EQ(registry.GetCurrentKey(), "Software\\Quelmar Systems\\ferulan 6");
  // CloseKey goes back to the root, which is shown as an empty key.
  registry.CloseKey();
  EXPECT_EQ(registry.GetCurrentKey(), "");
  // Another root key sees nothing of this one.
  THalvernRegistryPreferences user("HKEY_CURRENT_USER");
  // An empty path opens the root itself. That root holds no Software key in the fixture.
  EXPECT_TRUE(user.OpenKey("", false));
  EXPECT_FALSE(user.KeyExists("Software"));
}

TEST_F(RegistryFileTest, PreferencesRefuseEveryChange) {
  THalvernRegistryPreferences registry("HKEY_LOCAL_MACHINE");
  ASSERT_TRUE(registry.OpenKey("Software\\Quelmar Systems\\ferulan 6\\InfoServer", false));
  using TChange = std::function<void(THalvernRegistryPreferences&)>;
  const std::pair<const char*, TChange> changes[] = {
      {"WriteString", [](auto& r) { r.WriteString("ProductVersion", "7"); }},
      {"WriteInteger", [](auto& r) { r.WriteInteger("N", 1); }},
      {"WriteBoolean", [](auto& r) { r.WriteBoolean("N", true); }},
      {"WriteChar", [](auto& r) { r.WriteChar("N", u'x'); }},
      {"WriteFloat", [](auto& r) { r.WriteFloat("N", 1); }},
      {"WriteCurrency", [](auto& r) { r.WriteCurrency("N", TCurrency{1}); }},
      {"WriteDateTime", [](auto& r) { r.WriteDateTime("N", 1); }},
      {"WriteGuid", [](auto& r) { r.WriteGuid("N", TGUID{}); }},
      {"WriteBinary", [](auto& r) { r.WriteBinary("N", "x", 1); }},
      {"WriteColor", [](auto& r) { r.WriteColor("N", 1); }},
      {"WriteFont", [](auto& r) { r.WriteFont("N", TFont{}); }},
      {"DeleteValue", [](auto& r) { r.DeleteValue("ProductVersion"); }},
      {"DeleteKey", [](auto& r) { r.DeleteKey("\\Software"); }},
      {"CreateKey", [](auto& r) { r.CreateKey("New"); }},
      {"OpenKeyWithCreation", [](auto& r) { r.OpenKey("New", true); }},
  };
  // The raw bytes are captured before any attempt, so the final comparison can show that nothing
  // was written.
  const std::string before = [&] {
    std::ifstream file(FRegistryFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  for (const auto& [description, change] : changes) {
    // Each route that would add, change or delete something must raise the read-only error.
    EXPECT_THROW(change(registry), EHalvernRegistryReadOnlyError) << description;
  }
  EXPECT_EQ(registry.ReadString("ProductVersion", ""), "6.0.173");
  // Opening or creating what exists changes nothing and is allowed.
  EXPECT_TRUE(registry.CreateKey("\\Software"));
  EXPECT_TRUE(registry.OpenKey("\\Software", true));
  std::ifstream file(FRegistryFile, std::ios::binary);
  // Identical bytes show that neither the refused changes nor the allowed calls touched the file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), before);
}

TEST_F(RegistryFileTest, ReadOnlyErrorSaysWhatWasRefused) {
  THalvernRegistryPreferences registry("HKEY_LOCAL_MACHINE");
  try {
    // No key is opened first, so the refusal happens even with no current key.
    registry.WriteString("ProductVersion", "7");
    // Reached only if no exception is raised.
    FAIL() << "no error";
  } catch (const EHalvernRegistryReadOnlyError& error) {
    // The message names the refused action and the value it targeted.
    EXPECT_STREQ(error.what(),
                 "Die Registrierung kann nur gelesen werden: Wert \"ProductVersion\" schreiben "
                 "ist nicht möglich.");
  }
}

}  // namespace
