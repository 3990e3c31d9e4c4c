// Configuring the log facility from "<executable>.log.config": which sinks
// and namespaces a file adds, the defaults of missing values, and the
// errors of a malformed file or a value that does not convert.
//
// The files are written with the preferences store or by hand into a
// temporary folder.
#include "config/HalvernLogConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernLogSinks.h"
#include "foundation/HalvernLogs.h"
#include "support/TempFolder.h"

namespace {

// Tuesday, 5 March 2024, 14:07:09.042.
const TDateTime kStamp = EncodeDateTime({2024, 3, 5, 14, 7, 9, 42});
// The user name handed to every AddEntry call; the text log writes it in square brackets after the
// time stamp, as the expected line in the hand-written file test shows.
const char* const kUser = "anna";

// Each test gets its own temporary folder. The program path and its configuration file both lie
// inside it, so the manager finds only what the test wrote. The file sinks write there too.
class LogSelfConfiguration : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return FFolder.File(name); }
  // The program whose configuration file the tests write.
  std::string Program() const { return PathOf("ferulanIS"); }
  // The name the manager is expected to derive: the program path with ".log.config" appended.
  std::string ConfigFile() const { return PathOf("ferulanIS.log.config"); }

  // Static helpers around the shared file functions, so the tests read and write files by path
  // alone.
  static std::string ReadFile(const std::string& path) { return ReadFileText(path); }
  static void WriteFile(const std::string& path, const std::string& content) {
    WriteFileText(path, content);
  }

  // Lists every entry of the folder by full path. A test uses it to show that reading a missing
  // configuration leaves the folder empty.
  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path())) {
      files.push_back(entry.path().string());
    }
    return files;
  }

  TTempFolder FFolder;
};

// The configuration file is looked up next to the program path given to the manager, not in the
// working directory.
TEST_F(LogSelfConfiguration, ReadsTheFileNextToTheExecutable) {
  THalvernLogManager manager(Program());
  EXPECT_EQ(manager.ConfigFileName(), ConfigFile());
}

// The keys are written as CSV, text, console, debugger, yet the sinks come out as debugger,
// console, text, CSV. Only namespaces whose value reads true are added, in the order they were
// written.
TEST_F(LogSelfConfiguration, AddsTheSinksInFixedOrderAndTheNamespacesThatReadTrue) {
  {
    // True starts an empty store, so no earlier file in the folder leaks into the test. The store
    // is flushed and closed before the manager reads the file.
    THalvernXMLPreferences preferences(ConfigFile(), true);
    // Written in another order than the sinks are added in.
    preferences.OpenKey("\\Logs\\CSVLog", true);
    preferences.WriteString("FileName", PathOf("app.csv"));
    preferences.WriteInteger("EntryLimit", 7);
    preferences.OpenKey("\\Logs\\TextLog", true);
    preferences.WriteString("FileName", PathOf("app.log"));
    preferences.WriteInteger("BufferLimit", 3);
    preferences.WriteBoolean("ShowDebugInfo", true);
    preferences.OpenKey("\\Logs\\ConsoleLog", true);
    preferences.WriteInteger("EntryLimit", 5);
    preferences.OpenKey("\\Logs\\DebuggerLog", true);
    preferences.WriteBoolean("ShowDebugInfo", true);
    preferences.WriteInteger("EntryLimit", 2);
    preferences.OpenKey("\\Namespaces", true);
    preferences.WriteBoolean("Halvern.System.Sockets", true);
    preferences.WriteBoolean("Halvern.System.Remoting", false);
    preferences.WriteBoolean("Halvern.System.Sockets.Recv", true);
    preferences.FlushBuffer();
  }
  THalvernLogManager manager(Program());
  HalvernLogSelfConfiguration(manager);

  // All four sink keys are present, so each adds exactly one sink. Indices 0 to 3 follow the fixed
  // order rather than the file order.
  ASSERT_EQ(manager.LogCount(), 4);
  const auto* debugger = dynamic_cast<THalvernDebuggerLog*>(manager.Logs(0));
  const auto* console = dynamic_cast<THalvernConsoleLog*>(manager.Logs(1));
  const auto* text = dynamic_cast<THalvernTextLog*>(manager.Logs(2));
  const auto* csv = dynamic_cast<THalvernCSVLog*>(manager.Logs(3));
  ASSERT_TRUE(debugger && console && text && csv);
  EXPECT_TRUE(debugger->ShowDebugInfo());
  EXPECT_EQ(debugger->EntryLimit(), 2);
  EXPECT_FALSE(console->ShowDebugInfo());
  EXPECT_EQ(console->EntryLimit(), 5);
  EXPECT_TRUE(text->ShowDebugInfo());
  EXPECT_EQ(text->BufferLimit(), 3);
  // EntryLimit was not written for the text log, so it keeps its default of 0 while the written
  // BufferLimit of 3 applies.
  EXPECT_EQ(text->EntryLimit(), 0);
  // rfind with position 0 tests for a prefix. The configured "app.log" yields a file name that
  // starts with "app-", so something is added after the stem. Only the prefix is checked.
  EXPECT_EQ(text->FileName().rfind(PathOf("app-"), 0), 0u) << text->FileName();
  EXPECT_FALSE(csv->ShowDebugInfo());
  EXPECT_EQ(csv->EntryLimit(), 7);
  EXPECT_EQ(csv->FileName().rfind(PathOf("app-"), 0), 0u) << csv->FileName();

  // "Halvern.System.Remoting" was written false and is left out. The two true entries keep their
  // written order, even though one name extends the other.
  ASSERT_EQ(manager.NamespaceCount(), 2);
  EXPECT_EQ(manager.Namespaces(0), "Halvern.System.Sockets");
  EXPECT_EQ(manager.Namespaces(1), "Halvern.System.Sockets.Recv");
}

// A key with no values still adds its sink, and every setting falls back to its default. A file
// without a Namespaces key adds no namespace.
TEST_F(LogSelfConfiguration, KeysWithoutValuesGiveTheDefaults) {
  {
    THalvernXMLPreferences preferences(ConfigFile(), true);
    preferences.CreateKey("\\Logs\\DebuggerLog");
    preferences.OpenKey("\\Logs\\TextLog", true);
    preferences.WriteString("FileName", PathOf("app.log"));
    preferences.FlushBuffer();
  }
  THalvernLogManager manager(Program());
  HalvernLogSelfConfiguration(manager);

  ASSERT_EQ(manager.LogCount(), 2);
  const auto* debugger = dynamic_cast<THalvernDebuggerLog*>(manager.Logs(0));
  const auto* text = dynamic_cast<THalvernTextLog*>(manager.Logs(1));
  ASSERT_TRUE(debugger && text);
  EXPECT_FALSE(debugger->ShowDebugInfo());
  EXPECT_EQ(debugger->EntryLimit(), 0);
  EXPECT_FALSE(text->ShowDebugInfo());
  EXPECT_EQ(text->EntryLimit(), 0);
  // With no value written, the text log's buffer limit is 1024 entries. Compare the 3 written in
  // the previous test.
  EXPECT_EQ(text->BufferLimit(), 1024);
  EXPECT_EQ(manager.NamespaceCount(), 0);
}

// The file is built by hand with a byte-order mark and booleans written as "1" and "0", the form
// the preferences store itself uses.
TEST_F(LogSelfConfiguration, AHandWrittenFileConfiguresAWorkingTextLog) {
  WriteFile(ConfigFile(),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Preferences>\n"
            "  <Logs>\n"
            "    <TextLog>\n"
            "      <Entry Name=\"FileName\" Value=\"" +
                PathOf("app.log") +
                "\" />\n"
                "      <Entry Name=\"BufferLimit\" Value=\"1\" />\n"
                "    </TextLog>\n"
                "  </Logs>\n"
                "  <Namespaces>\n"
                "    <Entry Name=\"Halvern.System.Sockets\" Value=\"1\" />\n"
                "    <Entry Name=\"Halvern.System.Remoting\" Value=\"0\" />\n"
                "  </Namespaces>\n"
                "</Preferences>\n");
  THalvernLogManager manager(Program());
  HalvernLogSelfConfiguration(manager);
  ASSERT_EQ(manager.LogCount(), 1);
  // The reference cast throws rather than returning null if the only sink is not a text log.
  const std::string file = dynamic_cast<THalvernTextLog&>(*manager.Logs(0)).FileName();

  // The namespace is given in lower case yet matches the enabled "Halvern.System.Sockets", so the
  // lookup ignores letter case. The entry keeps the spelling passed here.
  manager.AddEntry(letInfo, "logged", "halvern.system.sockets", kStamp, kUser);
  // "Halvern.System.Remoting" was configured false, so this entry reaches no sink.
  manager.AddEntry(letInfo, "not enabled", "Halvern.System.Remoting", kStamp, kUser);
  // A debug entry in an enabled namespace is still dropped, because the text log's ShowDebugInfo
  // was not set.
  manager.AddEntry(letDebugInfo, "hidden", "Halvern.System.Sockets", kStamp, kUser);

  // Only the first entry arrives. The 42 milliseconds of kStamp do not appear, and the line ends
  // with CR LF. With BufferLimit 1 the entry is already in the file while the manager is alive.
  EXPECT_EQ(ReadFile(file),
            "05.03.2024 14:07.09 - [anna] [halvern.system.sockets] [INFO] logged\r\n");
}

// Without a configuration file nothing is added and nothing is written, not even an empty
// configuration file.
TEST_F(LogSelfConfiguration, AMissingFileAddsNothingAndCreatesNothing) {
  THalvernLogManager manager(Program());
  HalvernLogSelfConfiguration(manager);
  EXPECT_EQ(manager.LogCount(), 0);
  EXPECT_EQ(manager.NamespaceCount(), 0);
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(LogSelfConfiguration, AMalformedFileRaisesTheParseError) {
  // The ConsoleLog element is never closed, so the XML cannot be parsed at all.
  WriteFile(ConfigFile(), "<Preferences><Logs><ConsoleLog></Logs></Preferences>");
  THalvernLogManager manager(Program());
  // The parse error reaches the caller unchanged, and no sink is added from the broken file.
  EXPECT_THROW(HalvernLogSelfConfiguration(manager), EHalvernXMLParseError);
  EXPECT_EQ(manager.LogCount(), 0);
}

// "viele" is not a number, so reading EntryLimit as an integer raises the conversion error and the
// debugger sink is not added.
TEST_F(LogSelfConfiguration, ALimitThatIsNoNumberRaisesTheConversionError) {
  {
    THalvernXMLPreferences preferences(ConfigFile(), true);
    preferences.OpenKey("\\Logs\\DebuggerLog", true);
    preferences.WriteString("EntryLimit", "viele");
    preferences.FlushBuffer();
  }
  THalvernLogManager manager(Program());
  EXPECT_THROW(HalvernLogSelfConfiguration(manager), EConvertError);
  EXPECT_EQ(manager.LogCount(), 0);
}

// The console key has no values and is read first, so its sink is added before the text log's
// BufferLimit fails to convert. The sink stays after the exception.
TEST_F(LogSelfConfiguration, AnErrorKeepsTheSinksAddedBeforeIt) {
  {
    THalvernXMLPreferences preferences(ConfigFile(), true);
    preferences.CreateKey("\\Logs\\ConsoleLog");
    preferences.OpenKey("\\Logs\\TextLog", true);
    preferences.WriteString("BufferLimit", "viele");
    preferences.OpenKey("\\Namespaces", true);
    preferences.WriteBoolean("Halvern.System.Sockets", true);
    preferences.FlushBuffer();
  }
  THalvernLogManager manager(Program());
  EXPECT_THROW(HalvernLogSelfConfiguration(manager), EConvertError);
  ASSERT_EQ(manager.LogCount(), 1);
  EXPECT_NE(dynamic_cast<THalvernConsoleLog*>(manager.Logs(0)), nullptr);
  // The namespaces are read after the sinks, so the exception stops the configuration before the
  // enabled namespace is added.
  EXPECT_EQ(manager.NamespaceCount(), 0);
}

}  // namespace
