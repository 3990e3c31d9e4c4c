// The languages the configuration programs offer: the choices of the
// setting Language, which are the entries of the settings window's language
// list, in its order, and what ferulan-config takes for it.
#pragma once

#include "options/FRLSettings.h"

using TControlLanguage = TFRLSettingChoice;

inline constexpr TControlLanguage kControlLanguages[] = {
    {"DE", "Deutsch"},
    {"EN", "Englisch"},
    {"IT", "Italienisch"},
};
