// What a page call asks for: its command (request type), the answer format
// and the page kind. The gateway fills them from the browser's call and the
// central server reads them back from the call's value list.
//
// The ordinals travel as bytes, so the order of each enumeration is part of
// the protocol.
#pragma once

#include <cstdint>

// How the gateway answers a call; rtIndex, rtContent and rtHome reach the
// central server as "GetIndexPage", "GetContentPage" and "GetHomePage".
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
