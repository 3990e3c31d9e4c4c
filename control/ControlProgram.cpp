/*
 * Starts the configuration program in a fixed order. Start reads the load-time values, installs
 * the translation manager, then loads the configuration and the configured language file. It next
 * creates the offline workspace proxy and shows the main window. LoadConfiguration stores a parse
 * or conversion error in FConfigurationError instead of throwing. That one field both sets
 * KeepBrokenFile for the window and triggers the error message once the window is shown. The
 * destructor frees the window before it removes the text lookup.
 */
#include "control/ControlProgram.h"

#include <QCoreApplication>
#include <utility>

#include "config/HalvernPreferences.h"
#include "control/HalvernMsgBox.h"
#include "control/HalvernTextFormat.h"
#include "control/UpdateCheck.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernNumberText.h"
#include "options/FRLLoadTimeValues.h"

TControlProgram::TControlProgram(std::string program_path)
    : FProgramPath(std::move(program_path)) {}

TControlProgram::~TControlProgram() {
  // The window owns the configuration, if it still exists.
  FMainForm.reset();
  // FI18n is set only by Start, so a program that was never started leaves the global lookup
  // alone.
  if (FI18n) SetHalvernBuiltInTextLookup(nullptr);
}

TMainForm& TControlProgram::Start() {
  const TFRLLoadTimeValues values = ReadFRLLoadTimeValues();
  FI18n = std::make_unique<THalvernI18nManager>();
  FI18n->InstallAsBuiltInTextLookup();
  std::unique_ptr<TFRLInfoServerOptions> options = LoadConfiguration();
  // Comes after the configuration because the configuration names the language; an empty name
  // keeps the built-in texts.
  if (!options->Language().empty()) LoadLanguageFile(options->Language());

  QCoreApplication::setApplicationName(kApplicationTitle);
  CreateWorkspaceProxy();
  // Read before `options` is moved into the window.
  const std::string file_path = options->FilePath();
  TMainFormSettings settings{.ProductVersion = values.ProductVersion,
                             .DefaultSitesPath = values.DefaultSitesPath,
                             .ProgramFile = FProgramPath,
                             .KeepBrokenFile = !FConfigurationError.empty()};
  FMainForm = TAbstractForm::Create<TMainForm>(*FI18n, std::move(options), std::move(settings));
  FMainForm->show();
  // Shown after show(), so the message box appears over the window that already holds the
  // defaults.
  if (!FConfigurationError.empty()) ReportBrokenConfiguration(file_path);
  return *FMainForm;
}

std::unique_ptr<TFRLInfoServerOptions> TControlProgram::LoadConfiguration() {
  try {
    // The outer handlers also catch errors thrown while the object is constructed, or while its
    // replacement in the inner handler is constructed.
    auto options = std::make_unique<TFRLInfoServerOptions>(true);
    // A second load, as the program always made it: should it fail where the
    // first did not, the object is made anew.
    try {
      options->LoadPreferences();
    } catch (const std::exception&) {
      options = std::make_unique<TFRLInfoServerOptions>(true);
    }
    return options;
  } catch (const EHalvernXMLParseError& error) {
    FConfigurationError = error.what();
  } catch (const EConvertError& error) {
    FConfigurationError = error.what();
  }
  // Reached only after a recorded error; the object built with false carries the defaults.
  return std::make_unique<TFRLInfoServerOptions>(false);
}

void TControlProgram::CreateWorkspaceProxy() {
  FWorkspace = std::make_unique<THalvernRemoteWorkspace>(kControlWorkspaceReaders);
  // No channel yet: the client sends nothing until a feature gives it one.
  FRemoteClient = std::make_unique<THalvernRemoteClient>(nullptr);
  FRemoteClient->SetVersion(kControlRemoteClientVersion);
  FWorkspaceProxy =
      std::make_unique<THalvernRemoteWorkspaceServiceProxy>(FRemoteClient.get(), FWorkspace.get());
  FWorkspaceProxy->SetServerPolling(true);
}

void TControlProgram::LoadLanguageFile(const std::string& language) {
  const std::string file_name = LanguageFilePath(FProgramPath, language);
  // An empty path means no file was found for the language, and the built-in texts stay.
  if (file_name.empty()) return;
  // Without a usable language file the program keeps its German texts.
  try {
    FI18n->LoadStrings(file_name);
  } catch (const std::exception&) {
  }
}

void TControlProgram::ReportBrokenConfiguration(const std::string& file_path) {
  // The two %s receive the error text and the file name with ".bak" appended.
  ShowApplicationError(FormatWithTexts(HalvernBuiltInText(kBrokenConfigurationMessage),
                                       {FConfigurationError, file_path + ".bak"}));
}

std::vector<std::string> ControlMessageTexts() {
  std::vector<std::string> texts = {
      kMsgBoxDefaultCaption, kBrokenConfigurationMessage, kLogFileDialogTitle,
      kLogFileDialogFilter,  kInvalidIntegerText,         kInvalidFloatText,
      kInvalidGuidText,      kHalvernSystemErrorText,     kXMLParseErrorText,
      kFileReadErrorText,    kFileSaveErrorText};
  const std::vector<std::string> update_texts = UpdateMessageTexts();
  texts.insert(texts.end(), update_texts.begin(), update_texts.end());
  return texts;
}
