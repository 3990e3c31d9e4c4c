// The program's start, in-process: the version from the registry, the
// language file of the configured language, the application title, and a
// configuration file that does not load.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ProcessEventsUntil.h"
#include "WindowTestSupport.h"
#include "control/ControlProgram.h"
#include "i18n/HalvernI18n.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Builds the key that a language file uses for `text`: its hash as eight upper-case hex digits.
// The buffer holds those eight digits and the terminating NUL.
std::string Key(const std::string& text) {
  char key[9];
  std::snprintf(key, sizeof key, "%08X",
                static_cast<uint32_t>(THalvernI18nManager::GetStringHash(text)));
  return key;
}

class ControlStartTest : public testing::Test {
 protected:
  // The language file is written into the same folder, under this program name plus the language
  // code and ".lng".
  std::string ProgramPath() const { return FFolders.File("ferulanInfoServerControl"); }

  // Each call makes a new program, which replaces the one before it, so a test can change files
  // and start again in the same test.
  TMainForm& Start() {
    FProgram = std::make_unique<TControlProgram>(ProgramPath());
    return FProgram->Start();
  }

  template <class TControl>
  TControl& Control(const char* name) {
    // findChild searches the main form's descendants by object name. Throwing turns a missing
    // control into a test error instead of a null dereference.
    auto* control = FProgram->MainForm()->findChild<TControl*>(name);
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  // The web-site folder below the test's application-data folder.
  std::string DefaultSitesPath() const {
    // The sites path expected when no configuration could be read; both the field and the saved
    // file are compared with it.
    return (FFolders.Path() / "Quelmar Systems" / "ferulan 6 Infoserver").string();
  }

  TGatewayFolders FFolders;
  // Collects the message boxes that would have been shown, so tests can read their caption and
  // text.
  TDialogRecorder FDialogs;
  std::unique_ptr<TControlProgram> FProgram;
};

TEST_F(ControlStartTest, TheVersionLabelShowsTheRegistrysProductVersion) {
  struct TCase {
    std::optional<std::string> Registry;  // nothing: no registry file
    std::string Label;
  };
  // With no registry file, without ProductVersion, or with it empty, the label keeps only "Version
  // ", because %s gets empty text.
  const TCase cases[] = {
      {std::nullopt, "Version "},
      {RegistryXml({{"ProductLanguage", "de"}}), "Version "},
      {RegistryXml({{"ProductVersion", ""}}), "Version "},
      {RegistryXml({{"ProductVersion", "6.0.173"}}), "Version 6.0.173"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The registry file is removed before each case, so a case that has none does not see the file
    // of the case before it.
    fs::remove(FFolders.File("registry.xml"));
    if (c.Registry) WriteFileText(FFolders.File("registry.xml"), *c.Registry);
    Start();
    EXPECT_EQ(Control<QLabel>("VersionLabel").text().toStdString(), c.Label);
  }
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(ControlStartTest, TheStartSetsTheApplicationTitleAndShowsTheWindow) {
  // Setting another name first shows that Start sets the title itself and does not keep the
  // earlier one.
  QCoreApplication::setApplicationName("anderer Titel");
  TMainForm& window = Start();
  EXPECT_EQ(QCoreApplication::applicationName(), kApplicationTitle);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Ferulan InfoServer");
  EXPECT_EQ(window.size(), QSize(561, 480));
}

TEST_F(ControlStartTest, TheConfiguredLanguagesFileTranslatesTheWindowAndTheMessages) {
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetLanguage("EN"); });
  WriteFileText(FFolders.File("registry.xml"), RegistryXml({{"ProductVersion", "6.0.173"}}));
  // A [Dictionary] section of CR LF lines, each one a hash key of a German built-in text, then
  // "=", then its translation.
  WriteFileText(FFolders.File("ferulanInfoServerControl.EN.lng"),
                "[Dictionary]\r\n" + Key("Abbrechen") + "=Cancel\r\n" + Key("Info") + "=About\r\n" +
                    Key("Version %s") + "=Release %s\r\n" +
                    Key("Es stehen keine Update-Informationen zur Verfügung!") +
                    "=No update information is available!\r\n");
  Start();
  EXPECT_EQ(Control<QPushButton>("CancelButton").text(), "Cancel");
  EXPECT_EQ(Control<QTabWidget>("PageControl").tabText(0), "About");
  // Formatted by the creation handler before the translation: no longer the built-in text.
  EXPECT_EQ(Control<QLabel>("VersionLabel").text(), "Version 6.0.173");
  // The update check's message also goes through the dictionary.
  Control<QPushButton>("CheckForUpdateButton").click();
  // Waits on the event loop until the message has been recorded.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !FDialogs.Messages.empty(); }));
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "No update information is available!");
}

TEST_F(ControlStartTest, AMissingOrBrokenLanguageFileLeavesTheGermanTexts) {
  // One case has no language file; the other has a dictionary whose only entry matches no text in
  // the window. In both the window keeps its German texts.
  const std::optional<std::string> files[] = {std::nullopt, "[Dictionary]\r\nZZ=Cancel\r\n"};
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetLanguage("EN"); });
  for (const auto& file : files) {
    fs::remove(FFolders.File("ferulanInfoServerControl.EN.lng"));
    if (file) WriteFileText(FFolders.File("ferulanInfoServerControl.EN.lng"), *file);
    Start();
    EXPECT_EQ(Control<QPushButton>("CancelButton").text(), "Abbrechen");
  }
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(ControlStartTest, AConfigurationThatDoesNotLoadIsReportedAndOkKeepsItBeforeWriting) {
  struct TCase {
    std::string File;
    std::string Reason;  // part of the message
  };
  // The first case is XML that breaks off; the second is well-formed but has a port that is not a
  // number. The reasons are parts of the message that each must bring.
  const TCase cases[] = {
      {"<?xml version=\"1.0\"?>\n<Preferences>\n<InfoServerConfiguration>\n", "Zeile"},
      {"<Preferences><InfoServerConfiguration><Entry Name=\"ServerPort\" Value=\"acht\"/>"
       "</InfoServerConfiguration></Preferences>",
       "'acht' is not a valid integer value"},
  };
  const std::string file = FFolders.ConfigurationFile();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    FDialogs.Messages.clear();
    // Removes the last case's backup so the check after OK sees only the backup of this case.
    fs::remove(file + ".bak");
    WriteFileText(file, c.File);
    TMainForm& window = Start();

    // Exactly one message at start: that the file cannot be read, why, and the quoted path of the
    // backup to come.
    ASSERT_EQ(FDialogs.Messages.size(), 1u);
    const std::string& message = FDialogs.Messages[0].Text;
    EXPECT_NE(message.find("Die Konfigurationsdatei kann nicht gelesen werden"), std::string::npos);
    EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
    EXPECT_NE(message.find("\"" + file + ".bak\""), std::string::npos) << message;
    EXPECT_EQ(FDialogs.Messages[0].Caption, kApplicationTitle);
    EXPECT_TRUE(window.isVisible());
    // The window falls back to port 8100, an empty address and the default sites path.
    EXPECT_EQ(Control<QSpinBox>("EditServerPort").text(), "8100");
    EXPECT_EQ(Control<QLineEdit>("EditServerIPAdress").text(), "");
    EXPECT_EQ(Control<QLineEdit>("EditSitesPath").text().toStdString(), DefaultSitesPath());
    // Starting alone leaves the unreadable file untouched.
    EXPECT_EQ(ReadFileText(file), c.File);

    // OK first copies the unreadable file to ".bak" and then writes the values from the window,
    // with no further message.
    Control<QPushButton>("OkButton").click();
    EXPECT_EQ(FDialogs.Messages.size(), 1u);
    EXPECT_EQ(ReadFileText(file + ".bak"), c.File);
    const TFRLInfoServerOptions saved(true);
    // The file now holds the defaults shown, among them a poll time of 60000.
    EXPECT_EQ(saved.ServerPort(), 8100u);
    EXPECT_EQ(saved.PollTime(), 60000u);
    EXPECT_EQ(saved.SitesPath(), DefaultSitesPath());
  }
}

TEST_F(ControlStartTest, CancelAfterABrokenConfigurationLeavesTheFileAsItWas) {
  const std::string broken = "<Preferences><InfoServerConfiguration>";
  WriteFileText(FFolders.ConfigurationFile(), broken);
  Start();
  Control<QPushButton>("CancelButton").click();
  // Cancel writes nothing and makes no backup.
  EXPECT_EQ(ReadFileText(FFolders.ConfigurationFile()), broken);
  EXPECT_FALSE(fs::exists(FFolders.ConfigurationFile() + ".bak"));
}

TEST_F(ControlStartTest, TheStartMakesAnOfflineWorkspaceProxyThatWillPollTheServer) {
  Start();
  const THalvernRemoteWorkspaceServiceProxy* proxy = FProgram->WorkspaceProxy();
  ASSERT_NE(proxy, nullptr);
  // The proxy starts offline and idle, but already set to poll the server.
  EXPECT_EQ(proxy->Status(), wsOffline);
  EXPECT_EQ(proxy->Operation(), woNone);
  EXPECT_TRUE(proxy->ServerPolling());
  ASSERT_NE(proxy->Workspace(), nullptr);
  EXPECT_EQ(proxy->Workspace()->DataformatVersion(), "6.0.173");
  EXPECT_EQ(proxy->RemoteClient()->Version(), "6.0.173");
  // The remote client has no channel yet.
  EXPECT_EQ(proxy->RemoteClient()->Channel(), nullptr);
}

}  // namespace
