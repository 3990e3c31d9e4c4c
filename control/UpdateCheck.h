// The update check behind the settings window's button "Auf
// Aktualisierungen überprüfen". The update assistant that fetches the
// update information and downloads the setup is not built yet; until it is,
// every check ends with the error that no update information is available.
#pragma once

#include <string>

#include "foundation/HalvernExceptions.h"

class QWidget;

inline constexpr const char* kNoUpdateInformation =
    "Es stehen keine Update-Informationen zur Verfügung!";

class EHalvernUpdateError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

// Checks for a newer setup of `product_version` in the update information
// for `language` and, when there is one, runs the update assistant over
// `owner`. True when the user started the setup: the program must then end
// without saving. Every failure raises EHalvernUpdateError.
bool CheckForUpdate(QWidget* owner, const std::string& language,
                    const std::string& product_version);
