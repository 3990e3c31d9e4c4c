// Loading an extension library and calling its entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/ExtensionLibrary.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

namespace {

// Returns the load error's text, or "loaded" if the constructor does not throw; any loaded library
// is unloaded when the try block ends.
std::string MessageOf(const std::string& path) {
  try {
    TExtensionLibrary library(path);
  } catch (const EExtensionLoadError& error) {
    return error.what();
  }
  return "loaded";
}

// A missing file and a file that is not a library both fail to load; a library that lacks
// TerminateExtension is refused by name. Each message must also contain the path.
TEST(HostExtensionLibrary, RefusesWhatItCannotUse) {
  TTempFolder folder;
  WriteFileText(folder.File("not-a-library.so"), "plain text");
  const struct {
    std::string Path;
    std::string MessagePart;
  } cases[] = {{folder.File("missing.so"), "cannot load the extension"},
               {folder.File("not-a-library.so"), "cannot load the extension"},
               {HOST_TEST_EXTENSION_INCOMPLETE, "does not export TerminateExtension"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::string message = MessageOf(c.Path);
    EXPECT_NE(message.find(c.MessagePart), std::string::npos) << message;
    EXPECT_NE(message.find(c.Path), std::string::npos) << message;
  }
}

TEST(HostExtensionLibrary, CallsTheEntryPoints) {
  TTempFolder folder;
  const std::string record = folder.File("record.txt");
  // The test extension writes each entry point it runs into the file named by this variable, so
  // the call order can be checked afterwards.
  setenv("FERULAN_TEST_EXTENSION_RECORD", record.c_str(), 1);
  {
    // The inner scope unloads the library before the record is read.
    TExtensionLibrary library(HOST_TEST_EXTENSION);
    const HSE_VERSION_INFO version = library.GetExtensionVersion();
    EXPECT_EQ(version.dwExtensionVersion, 0x00020000u);
    EXPECT_STREQ(version.lpszExtensionDesc, "host test extension");
    EXPECT_TRUE(library.TerminateExtension(HSE_TERM_ADVISORY_UNLOAD));
  }
  unsetenv("FERULAN_TEST_EXTENSION_RECORD");
  EXPECT_EQ(ReadFileText(record), "GetExtensionVersion\nTerminateExtension 1\n");
}

// The reason an extension leaves in the description ends the message; one
// that fills the whole field is read up to the field's last byte only.
TEST(HostExtensionLibrary, ExtensionThatRefusesToStart) {
  const std::string refused = std::string("the extension ") + HOST_TEST_EXTENSION;
  const struct {
    const char* Name;
    std::string Refuse;
    std::string Message;
  } cases[] = {
      {"without a reason", "1", refused + " refused to start"},
      {"with a reason", "no threads", refused + " refused to start: no threads"},
      {"filling the field", std::string(300, 'x'),
       refused + " refused to start: " + std::string(HSE_MAX_EXT_DLL_NAME_LEN - 1, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set for one case only: "1" asks the extension to refuse without a reason, and any other text
    // is used as the reason.
    TEnvironmentVariable refuse("FERULAN_TEST_EXTENSION_REFUSE", c.Refuse);
    TExtensionLibrary library(HOST_TEST_EXTENSION);
    try {
      library.GetExtensionVersion();
      ADD_FAILURE() << "the extension started";
    } catch (const EExtensionLoadError& error) {
      EXPECT_EQ(error.what(), c.Message);
    }
  }
}

}  // namespace
