// The client is classified from three server variables only: the user
// agent, the Accept-Language header and the client's address. Every rule
// list is tried in order and the first rule that holds wins, so a user agent
// that names several systems (an Android phone also says "Linux") takes the
// earlier one.
#include "gateway/FRLRemoteHost.h"

#include <string_view>

#include "foundation/HalvernText.h"
#include "gateway/FRLServerVariables.h"

namespace {

TFRLInfoServerRequestBrowser BrowserOf(const std::string& agent) {
  if (ContainsTextAscii(agent, "Firefox")) return rbFireFox;
  if (ContainsTextAscii(agent, "MSIE")) return rbInternetExplorer;
  if (ContainsTextAscii(agent, "Opera")) return rbOpera;
  const bool safari = ContainsTextAscii(agent, "Safari");
  const bool chrome = ContainsTextAscii(agent, "Chrome");
  if (safari && !chrome) return rbSafari;
  if (safari && chrome) return rbChrome;
  return rbUnknown;
}

// The Accept-Language header is tested at its beginning and in its exact
// letter case; only a client without that header is judged by its user agent.
TFRLInfoServerRequestLanguage LanguageOf(const std::string& accept_language,
                                         const std::string& agent) {
  if (!accept_language.empty()) {
    const std::string_view header(accept_language);
    if (header.starts_with("en-")) return rlEnglish;
    if (header.starts_with("de")) return rlGerman;
    if (header.starts_with("fr")) return rlFrench;
    if (header.starts_with("ru")) return rlRussian;
    return rlUnknown;
  }
  if (ContainsTextAscii(agent, "en-")) return rlEnglish;
  if (ContainsTextAscii(agent, "de;")) return rlGerman;
  if (ContainsTextAscii(agent, "fr;")) return rlFrench;
  if (ContainsTextAscii(agent, "ru;")) return rlRussian;
  return rlUnknown;
}

TFRLInfoServerRequestOS OperatingSystemOf(const std::string& agent) {
  if (ContainsTextAscii(agent, "Windows")) return rosWindows;
  if (ContainsTextAscii(agent, "Linux")) return rosLinux;
  if (ContainsTextAscii(agent, "iPhone")) return rosIOS;
  if (ContainsTextAscii(agent, "Android")) return rosAndroid;
  // Never reached by a real Windows Phone, whose user agent says "Windows"
  // first; kept so that the rule list stays complete.
  if (ContainsTextAscii(agent, "Windows Phone OS 7.0")) return rosWinPhone7;
  if (ContainsTextAscii(agent, "Macintosh")) return rosMacintosh;
  return rosUnknown;
}

TFRLInfoServerRequestDeviceType DeviceTypeOf(TFRLInfoServerRequestOS os) {
  switch (os) {
    case rosIOS:
    case rosAndroid:
    case rosWinPhone7:
      return dtMobile;
    case rosWindows:
    case rosLinux:
    case rosMacintosh:
      return dtDesktop;
    default:
      return dtUnknown;
  }
}

}  // namespace

TFRLInfoServerRemoteHost::TFRLInfoServerRemoteHost(EXTENSION_CONTROL_BLOCK& ecb) : FECB(ecb) {
  FUserAgentString = FRLGetServerVariable("HTTP_USER_AGENT", FECB);
  FBrowser = BrowserOf(FUserAgentString);
  FBrowserString = BrowserDisplayName(FBrowser);
  FLanguage = LanguageOf(FRLGetServerVariable("HTTP_ACCEPT_LANGUAGE", FECB), FUserAgentString);
  FOperatingSystem = OperatingSystemOf(FUserAgentString);
  FDeviceType = DeviceTypeOf(FOperatingSystem);
  FIPAddress = FRLGetServerVariable("REMOTE_ADDR", FECB);
}

std::string TFRLInfoServerRemoteHost::LanguageAsString() const {
  return LanguageDisplayName(FLanguage);
}

std::string TFRLInfoServerRemoteHost::OperatingSystemAsString() const {
  return OperatingSystemDisplayName(FOperatingSystem);
}

const char* BrowserDisplayName(TFRLInfoServerRequestBrowser browser) {
  switch (browser) {
    case rbInternetExplorer:
      return "Microsoft Internet Explorer";
    case rbFireFox:
      return "Mozilla Firefox";
    case rbSafari:
      return "Apple Safari";
    case rbOpera:
      return "Opera";
    case rbChrome:
      return "Google Chrome";
    default:
      return "Unbekannt";
  }
}

const char* OperatingSystemDisplayName(TFRLInfoServerRequestOS os) {
  switch (os) {
    case rosWindows:
      return "Microsoft Windows";
    case rosLinux:
      return "Linux";
    case rosIOS:
      return "Apple iOS";
    case rosAndroid:
      return "Android";
    case rosWinPhone7:
      return "Windows Phone 7";
    case rosMacintosh:
      return "Apple Macintosh";
    default:
      return "Unbekannt";
  }
}

const char* LanguageDisplayName(TFRLInfoServerRequestLanguage language) {
  switch (language) {
    case rlGerman:
      return "Deutsch";
    case rlEnglish:
      return "Englisch";
    case rlFrench:
      return "Französisch";
    case rlRussian:
      return "Russisch";
    default:
      return "Unbekannt";
  }
}
