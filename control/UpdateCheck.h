// The update check behind the settings window's button "Auf
// Aktualisierungen überprüfen": asks the update server whether a newer
// setup is offered and, when one is, runs the update assistant
// (TUpdateAssistForm), which downloads, verifies and starts it.
#pragma once

#include <string>
#include <vector>

#include "control/HalvernUpdateManager.h"

class QWidget;
class THalvernI18nManager;

// The box that says the installed version is the newest.
inline constexpr const char* kNoUpdateAvailableCaption = "Ferulan Server";

// Checks for a newer setup of `product_version` in the update information
// for `language` and, when there is one, runs the update assistant; a check
// without an update shows the "no update" box over `owner`. True when the
// user started the setup: the program must then end without saving. A
// failed check raises EHalvernUpdateError with kNoUpdateInformation.
bool CheckForUpdate(QWidget* owner, const THalvernI18nManager& i18n, const std::string& language,
                    const std::string& product_version);

// The messages of the update check and the assistant, for the language files.
std::vector<std::string> UpdateMessageTexts();
