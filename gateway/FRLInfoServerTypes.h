// The enumerations of one gateway call: how it was made (method), who made
// it (browser, operating system, device, language), what it asks for
// (request type, answer format, page kind) and how it ended (error kind).
//
// The ordinals of TFRLInfoServerRequestType, TFRLRemoteInfoServerContent and
// TFRLRemoteInfoServerContentType travel to the central server as bytes, so
// their order is part of the protocol.
#pragma once

#include <cstdint>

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

enum TFRLInfoServerRequestType : uint8_t { rtLogin, rtHome, rtIndex, rtContent };

// The answer format.
enum TFRLRemoteInfoServerContent : uint8_t { ctNative, ctHTML, ctXML, ctJSON };

// The page kind, ordinals 0 to 21.
enum TFRLRemoteInfoServerContentType : uint8_t {
  ctDefault,
  ctNativeContent,
  ctLogin,
  ctIndex,
  ctClass,
  ctTeacher,
  ctSubject,
  ctRoom,
  ctStudent,
  ctSupervisions,
  ctTagesvertretungenNachStunden,
  ctTagesvertretungenNachKlassen,
  ctTagesvertretungenNachLehrern,
  ctKlassenvertretungen,
  ctLehrervertretungen,
  ctVertretungslehrer,
  ctKalender,
  cxmlLessons,
  cxmlCalEvents,
  cxmlAbsences,
  cxmlModified,
  cxmlChanges
};

// The names as written in the source ("ctJSON", "rtContent", "ctClass"),
// shown by the diagnostic page.
const char* EnumName(TFRLRemoteInfoServerContent value);
const char* EnumName(TFRLRemoteInfoServerContentType value);
const char* EnumName(TFRLInfoServerRequestType value);
