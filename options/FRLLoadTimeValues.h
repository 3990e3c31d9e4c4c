// The three values the gateway fixes when it is loaded: the product version
// and product language that the installation put in the registry, and the
// default web-site folder below the machine-wide application-data folder.
//
// ReadFRLLoadTimeValues reads them afresh; the three accessor functions read
// them once, at their first call (the library's start-up code makes that
// call), and keep them for the life of the process, so that a later change
// of the registry or the environment does not change what the gateway sends.
#pragma once

#include <string>

inline constexpr const char* kFRLInfoServerRegistryKey =
    "HKEY_LOCAL_MACHINE\\Software\\Quelmar Systems\\ferulan 6\\InfoServer";

struct TFRLLoadTimeValues {
  // "ProductVersion" of the registry key; empty when missing or unreadable.
  std::string ProductVersion;
  // "ProductLanguage" of the registry key; empty when missing or unreadable.
  std::string ProductLanguage;
  // The folder of the gateway's HTML pages when the configuration names
  // none. Spelt "Infoserver", unlike the configuration file's folder.
  std::string DefaultSitesPath;
};

// Reads the registry stand-in and the application-data folder now.
TFRLLoadTimeValues ReadFRLLoadTimeValues();

// The values of this process, read at the first call of any of them.
const std::string& FRLProductVersion();
const std::string& FRLProductLanguage();
const std::string& FRLDefaultSitesPath();
