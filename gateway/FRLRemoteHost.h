// TFRLInfoServerRemoteHost: who made a call, classified from its user agent
// and Accept-Language header: browser, operating system, device type,
// language, and the client's address. Only used for the request log.
#pragma once

#include <string>

#include "gateway/FRLInfoServerTypes.h"
#include "platform/Isapi.h"

class TFRLInfoServerRemoteHost {
 public:
  // Copies the control block and classifies the client at once.
  explicit TFRLInfoServerRemoteHost(EXTENSION_CONTROL_BLOCK& ecb);

  TFRLInfoServerRequestBrowser Browser() const { return FBrowser; }
  const std::string& BrowserAsString() const { return FBrowserString; }
  TFRLInfoServerRequestDeviceType DeviceType() const { return FDeviceType; }
  const std::string& IPAddress() const { return FIPAddress; }
  TFRLInfoServerRequestLanguage Language() const { return FLanguage; }
  std::string LanguageAsString() const;
  TFRLInfoServerRequestOS OperatingSystem() const { return FOperatingSystem; }
  std::string OperatingSystemAsString() const;
  const std::string& UserAgentString() const { return FUserAgentString; }

 private:
  TFRLInfoServerRequestBrowser FBrowser = rbUnknown;
  std::string FBrowserString;
  TFRLInfoServerRequestDeviceType FDeviceType = dtUnknown;
  EXTENSION_CONTROL_BLOCK FECB;
  std::string FIPAddress;
  TFRLInfoServerRequestLanguage FLanguage = rlUnknown;
  TFRLInfoServerRequestOS FOperatingSystem = rosUnknown;
  std::string FUserAgentString;
};

// The display names (German).
const char* BrowserDisplayName(TFRLInfoServerRequestBrowser browser);
const char* OperatingSystemDisplayName(TFRLInfoServerRequestOS os);
const char* LanguageDisplayName(TFRLInfoServerRequestLanguage language);
