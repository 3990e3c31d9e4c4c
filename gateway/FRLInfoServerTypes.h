// The enumerations of one gateway call: how it was made (method), who made
// it (browser, operating system, device, language), what it asks for
// (request type, answer format, page kind) and how it ended (error kind).
//
// The request type, answer format and page kind are those of the page call
// (remote/FRLPageCallTypes.h), which the central server reads as well.
#pragma once

#include <cstdint>

#include "remote/FRLPageCallTypes.h"

enum TFRLInfoServerRequestMethod : uint8_t { rmGet, rmPost, rmOther };

enum TFRLInfoServerInterfaceErrorType : uint8_t {
  ieNoError,
  ieLoginError,
  ieNotReachable,
  ieOther
};

enum TFRLInfoServerRequestBrowser : uint8_t {
  rbInternetExplorer,
  rbFireFox,
  rbSafari,
  rbOpera,
  rbChrome,
  rbUnknown
};

enum TFRLInfoServerRequestOS : uint8_t {
  rosWindows,
  rosLinux,
  rosIOS,
  rosAndroid,
  rosWinPhone7,
  rosMacintosh,
  rosUnknown
};

enum TFRLInfoServerRequestDeviceType : uint8_t { dtDesktop, dtMobile, dtUnknown };

enum TFRLInfoServerRequestLanguage : uint8_t {
  rlGerman,
  rlEnglish,
  rlFrench,
  rlRussian,
  rlUnknown
};

// The names as written in the source ("ctJSON", "rtContent", "ctClass"),
// shown by the diagnostic page.
const char* EnumName(TFRLRemoteInfoServerContent value);
const char* EnumName(TFRLRemoteInfoServerContentType value);
const char* EnumName(TFRLInfoServerRequestType value);
