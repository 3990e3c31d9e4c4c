// The values the gateway fixes at load: product version and language from
// the registry stand-in, the default web-site folder, and that the process
// keeps what it read first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "options/FRLLoadTimeValues.h"
#include "platform/AppData.h"
#include "platform/Registry.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, then restores it.
class TEnvironmentVariable {
 public:
  // The previous value is kept only when the variable was set, so the destructor can tell whether
  // to restore it or remove it. setenv's last argument 1 overwrites an existing value.
  TEnvironmentVariable(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  // Restores the old value, or removes the variable when there was none, so no test leaves the
  // process environment changed.
  ~TEnvironmentVariable() {
    if (FOld) {
      setenv(FName, FOld->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }
  // Copying is refused because two objects would each restore the variable.
  TEnvironmentVariable(const TEnvironmentVariable&) = delete;
  TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

 private:
  // Only the pointer is kept, so the name passed in must outlive the object; the names used here
  // are constants.
  const char* FName;
  std::optional<std::string> FOld;
};

// A registry file with the product's key spelt as given and `entries` in it.
std::string RegistryText(const std::string& ferulan_key, const std::string& info_server_key,
                         const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preferences><HKEY_LOCAL_MACHINE><Software>"
         "<Quelmar_x0020_Systems><" +
         ferulan_key + "><" + info_server_key + ">" + entries + "</" + info_server_key + "></" +
         ferulan_key + "></Quelmar_x0020_Systems></Software></HKEY_LOCAL_MACHINE></Preferences>\n";
}

// The product's registry key, spelt exactly as the reader expects it.
std::string ProductKeyWith(const std::string& entries) {
  return RegistryText("ferulan_x0020_6", "InfoServer", entries);
}

// A temporary folder holding the registry file and the application-data
// folder, with both variables pointing into it.
class LoadTimeValuesTest : public testing::Test {
 protected:
  // Each test gets its own folder from MakeFolder, and both variables point into it before the
  // test body runs.
  LoadTimeValuesTest() : FFolder(MakeFolder()) {
    FRegistryFile = (FFolder / "registry.xml").string();
    FAppData = (FFolder / "appdata").string();
    FRegistryVariable.emplace(kRegistryFileVariable, FRegistryFile);
    FAppDataVariable.emplace(kCommonAppDataVariable, FAppData);
  }
  // The variables are restored first, then the folder is removed. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  ~LoadTimeValuesTest() override {
    FRegistryVariable.reset();
    FAppDataVariable.reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }

  void WriteRegistry(const std::string& text) const {
    // Opened binary and truncating, so the file holds exactly `text` and nothing from an earlier
    // write.
    std::ofstream(FRegistryFile, std::ios::binary | std::ios::trunc) << text;
  }

  static fs::path MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "load-time-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder. The fixture
    // cannot work without it, so a failure throws.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  // Declared first, so it is set before the constructor body builds the other paths from it.
  fs::path FFolder;
  std::string FRegistryFile;
  std::string FAppData;
  std::optional<TEnvironmentVariable> FRegistryVariable;
  std::optional<TEnvironmentVariable> FAppDataVariable;
};

TEST_F(LoadTimeValuesTest, ProductVersionAndLanguageComeFromTheProductsRegistryKey) {
  const struct {
    const char* Name;
    std::optional<std::string> Registry;  // nothing: no registry file
    const char* Version;
    const char* Language;
  } cases[] = {
      {"both values",
       ProductKeyWith("<Entry Name=\"ProductVersion\" Value=\"6.0.173\"/>"
                      "<Entry Name=\"ProductLanguage\" Value=\"de\"/>"),
       "6.0.173", "de"},
      {"key and value names in other letter case",
       RegistryText("FERULAN_x0020_6", "infoserver",
                    "<Entry Name=\"PRODUCTVERSION\" Value=\"6.1\"/>"
                    "<Entry Name=\"productlanguage\" Value=\"en\"/>"),
       "6.1", "en"},
      {"only the version", ProductKeyWith("<Entry Name=\"ProductVersion\" Value=\"6.2\"/>"), "6.2",
       ""},
      {"empty values",
       ProductKeyWith("<Entry Name=\"ProductVersion\" Value=\"\"/>"
                      "<Entry Name=\"ProductLanguage\"/>"),
       "", ""},
      {"values under another key",
       RegistryText("ferulan_x0020_6", "Client",
                    "<Entry Name=\"ProductVersion\" Value=\"6.0.173\"/>"
                    "<Entry Name=\"ProductLanguage\" Value=\"de\"/>"),
       "", ""},
      {"key without values", ProductKeyWith(""), "", ""},
      {"malformed file", "<Preferences><HKEY_LOCAL_MACHINE>", "", ""},
      {"no file", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    // fs::remove returns false rather than throwing when the file is absent, so each case starts
    // without a file.
    fs::remove(FRegistryFile);
    if (c.Registry) WriteRegistry(*c.Registry);
    // Key and value names match in any letter case. Values under another key, a missing Value
    // attribute, a malformed file and a missing file all give empty texts and raise nothing.
    const TFRLLoadTimeValues values = ReadFRLLoadTimeValues();
    EXPECT_EQ(values.ProductVersion, c.Version) << c.Name;
    EXPECT_EQ(values.ProductLanguage, c.Language) << c.Name;
  }
}

TEST_F(LoadTimeValuesTest, DefaultSitesPathLiesBelowTheApplicationDataFolder) {
  // "Infoserver" with a lower-case "s", unlike the configuration file's folder.
  EXPECT_EQ(ReadFRLLoadTimeValues().DefaultSitesPath,
            FAppData + "/Quelmar Systems/ferulan 6 Infoserver");
  // A trailing separator in the folder variable gives no doubled separator.
  const TEnvironmentVariable trailing_separator(kCommonAppDataVariable, FAppData + "/");
  EXPECT_EQ(ReadFRLLoadTimeValues().DefaultSitesPath,
            FAppData + "/Quelmar Systems/ferulan 6 Infoserver");
}

TEST_F(LoadTimeValuesTest, TheProcessKeepsTheValuesItReadFirst) {
  WriteRegistry(
      ProductKeyWith("<Entry Name=\"ProductVersion\" Value=\"1.0\"/>"
                     "<Entry Name=\"ProductLanguage\" Value=\"xx\"/>"));
  // These may already hold values read earlier in the process; the test checks only that they do
  // not change.
  const std::string version = FRLProductVersion();
  const std::string language = FRLProductLanguage();
  const std::string sites = FRLDefaultSitesPath();

  WriteRegistry(
      ProductKeyWith("<Entry Name=\"ProductVersion\" Value=\"9.9.999\"/>"
                     "<Entry Name=\"ProductLanguage\" Value=\"zz\"/>"));
  const TEnvironmentVariable other_folder(kCommonAppDataVariable, FAppData + "/anders");
  // A direct read sees the new registry and folder. The asserts make sure these values really
  // differ, so the checks below can tell a kept value from a fresh one.
  const TFRLLoadTimeValues now = ReadFRLLoadTimeValues();
  ASSERT_NE(now.ProductVersion, version);
  ASSERT_NE(now.ProductLanguage, language);
  ASSERT_NE(now.DefaultSitesPath, sites);

  // The accessors still return what the process read first.
  EXPECT_EQ(FRLProductVersion(), version);
  EXPECT_EQ(FRLProductLanguage(), language);
  EXPECT_EQ(FRLDefaultSitesPath(), sites);
}

}  // namespace
