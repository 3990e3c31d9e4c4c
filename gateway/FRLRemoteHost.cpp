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

// `lower_text` is already in lower case; `needle` is compared in any case.
bool ContainsText(const std::string& lower_text, std::string_view needle) {
  return lower_text.find(AsciiLowerCase(needle)) != std::string::npos;
}

TFRLInfoServerRequestBrowser BrowserOf(const std::string& lower_agent) {
  if (ContainsText(lower_agent, "Firefox")) return rbFireFox;
  if (ContainsText(lower_agent, "MSIE")) return rbInternetExplorer;
  if (ContainsText(lower_agent, "Opera")) return rbOpera;
  const bool safari = ContainsText(lower_agent, "Safari");
  const bool chrome = ContainsText(lower_agent, "Chrome");
  if (safari && !chrome) return rbSafari;
  if (safari && chrome) return rbChrome;
  return rbUnknown;
}

// The Accept-Language header is tested at its beginning and in its exact
// letter case; only a client without that header is judged by its user agent.
TFRLInfoServerRequestLanguage LanguageOf(const std::string& accept_language,
                                         const std::string& lower_agent) {
  if (!accept_language.empty()) {
    const std::string_view header(accept_language);
    if (header.starts_with("en-")) return rlEnglish;
    if (header.starts_with("de")) return rlGerman;
    if (header.starts_with("fr")) return rlFrench;
    if (header.starts_with("ru")) return rlRussian;
    return rlUnknown;
  }
  if (ContainsText(lower_agent, "en-")) return rlEnglish;
  if (ContainsText(lower_agent, "de;")) return rlGerman;
  if (ContainsText(lower_agent, "fr;")) return rlFrench;
  if (ContainsText(lower_agent, "ru;")) return rlRussian;
  return rlUnknown;
}

TFRLInfoServerRequestOS OperatingSystemOf(const std::string& lower_agent) {
  if (ContainsText(lower_agent, "Windows")) return rosWindows;
  if (ContainsText(lower_agent, "Linux")) return rosLinux;
  if (ContainsText(lower_agent, "iPhone")) return rosIOS;
  if (ContainsText(lower_agent, "Android")) return rosAndroid;
  // Never reached by a real Windows Phone, whose user agent says "Windows"
  // first; kept so that the rule list stays complete.
  if (ContainsText(lower_agent, "Windows Phone OS 7.0")) return rosWinPhone7;
  if (ContainsText(lower_agent, "Macintosh")) return rosMacintosh;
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
  const std::string lower_agent = AsciiLowerCase(FUserAgentString);
  FBrowser = BrowserOf(lower_agent);
  FBrowserString = BrowserDisplayName(FBrowser);
  FLanguage = LanguageOf(FRLGetServerVariable("HTTP_ACCEPT_LANGUAGE", FECB), lower_agent);
  FOperatingSystem = OperatingSystemOf(lower_agent);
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
