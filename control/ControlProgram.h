// The start of the configuration program, in the order its parts need each
// other: the product version, product language and default web-site folder
// from the registry and the application-data folder; the translation
// manager, routed into every lookup of a built-in text; the configuration;
// the language file for the configured language; the application title;
// the workspace with its remote client and service proxy, ready for the
// features that will keep a workspace with the central server; and the
// settings window.
//
// A configuration file that does not load (not XML, or a value that is no
// number) does not stop the program: the error is shown, the window opens
// with the defaults, and "OK" keeps the broken file as "<file>.bak" before
// it writes a new one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/fMain.h"
#include "data/HalvernRemoteWorkspace.h"
#include "i18n/HalvernI18n.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteWorkspaceServiceProxy.h"

inline constexpr const char* kApplicationTitle = "Ferulan 6 InfoServer";
// The client version the program's remote client announces to the central server.
inline constexpr const char* kControlRemoteClientVersion = kHalvernClientVersion;
// Readers the program's workspace lets in at once.
inline constexpr int32_t kControlWorkspaceReaders = 1000;

// Shown when the configuration file did not load; the arguments are the
// error and the name under which "OK" keeps the file. Its line breaks are
// CR LF, the form a language file gives back, so that its key stays the same.
inline constexpr const char* kBrokenConfigurationMessage =
    "Die Konfigurationsdatei kann nicht gelesen werden:\r\n%s\r\n\r\nDas Fenster zeigt die "
    "Vorgabewerte. Mit \"OK\" wird die fehlerhafte Datei als \"%s\" aufbewahrt und eine neue "
    "gespeichert.";

class TControlProgram {
 public:
  // `program_path`: the program file, next to which its language files lie.
  explicit TControlProgram(std::string program_path);
  ~TControlProgram();
  TControlProgram(const TControlProgram&) = delete;
  TControlProgram& operator=(const TControlProgram&) = delete;

  // Runs the start up to the shown settings window; the caller runs the
  // event loop until the window has finished.
  TMainForm& Start();

  TMainForm* MainForm() const { return FMainForm.get(); }
  // Made by Start, offline until a feature loads the workspace; the proxy
  // polls the server while online.
  THalvernRemoteWorkspaceServiceProxy* WorkspaceProxy() const { return FWorkspaceProxy.get(); }
  const THalvernI18nManager& I18n() const { return *FI18n; }

 private:
  std::unique_ptr<TFRLInfoServerOptions> LoadConfiguration();
  void LoadLanguageFile(const std::string& language);
  void ReportBrokenConfiguration(const std::string& file_path);
  void CreateWorkspaceProxy();

  std::string FProgramPath;
  std::unique_ptr<THalvernI18nManager> FI18n;
  // Why the configuration file did not load; empty when it did.
  std::string FConfigurationError;
  std::unique_ptr<TMainForm> FMainForm;
  // Freed in the reverse order: the proxy first, the workspace last.
  std::unique_ptr<THalvernRemoteWorkspace> FWorkspace;
  std::unique_ptr<THalvernRemoteClient> FRemoteClient;
  std::unique_ptr<THalvernRemoteWorkspaceServiceProxy> FWorkspaceProxy;
};

// The built-in texts the program looks up while it runs (messages rather
// than window texts), for the language files' translators.
std::vector<std::string> ControlMessageTexts();
