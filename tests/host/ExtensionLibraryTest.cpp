// Loading an extension library and calling its entry points.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/ExtensionLibrary.h"
#include "support/TempFolder.h"

namespace {

std::string MessageOf(const std::string& path) {
  try {
    TExtensionLibrary library(path);
  } catch (const EExtensionLoadError& error) {
    return error.what();
  }
  return "loaded";
}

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
  setenv("FERULAN_TEST_EXTENSION_RECORD", record.c_str(), 1);
  {
    TExtensionLibrary library(HOST_TEST_EXTENSION);
    const HSE_VERSION_INFO version = library.GetExtensionVersion();
    EXPECT_EQ(version.dwExtensionVersion, 0x00020000u);
    EXPECT_STREQ(version.lpszExtensionDesc, "host test extension");
    EXPECT_TRUE(library.TerminateExtension(HSE_TERM_ADVISORY_UNLOAD));
  }
  unsetenv("FERULAN_TEST_EXTENSION_RECORD");
  EXPECT_EQ(ReadFileText(record), "GetExtensionVersion\nTerminateExtension 1\n");
}

TEST(HostExtensionLibrary, ExtensionThatRefusesToStart) {
  setenv("FERULAN_TEST_EXTENSION_REFUSE", "1", 1);
  TExtensionLibrary library(HOST_TEST_EXTENSION);
  EXPECT_THROW(library.GetExtensionVersion(), EExtensionLoadError);
  unsetenv("FERULAN_TEST_EXTENSION_REFUSE");
}

}  // namespace
