// The machine-wide application-data folder, where the gateway's
// configuration lives. It is $FERULAN_COMMON_APPDATA when that is set and
// not empty, otherwise /var/lib. Paths below it are joined with "/".
#pragma once

#include <string>

inline constexpr const char* kCommonAppDataVariable = "FERULAN_COMMON_APPDATA";
inline constexpr const char* kDefaultCommonAppDataFolder = "/var/lib";

// The folder without a trailing "/" (except for "/" itself). Read anew on
// every call, so that the current setting counts.
std::string CommonAppDataFolder();
