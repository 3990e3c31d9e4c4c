// A page call as it travels from the gateway to the central server: the
// values of "GetIndexPage", "GetContentPage" or "GetHomePage", carried in
// the value list of one custom call of the storage service.
//
// The list names nothing; only the order and the type of each value say
// what it is. FRLEncodePageCall and FRLDecodePageCall are the one place that
// knows that order, so the gateway, which writes the list, and the central
// server, which reads it, cannot drift apart:
//
//   "GetIndexPage"    Format, ContentType (Bytes), StartDate, EndDate
//                     (DateTimes), StartDay (LongInt), Days, Week (Words),
//                     the file (String), then the client values
//   "GetContentPage"  Format, ContentType, DetailType (Bytes), Items (Word),
//                     Identifier (String), StartDate … the file as above,
//                     Category (String), then the client values
//   "GetHomePage"     App, ETag, User1, Password1, Key1, Debug (Strings)
//
// The client values are App, ETag, User1, Password1, Key1, User2,
// Password2, Key2, Team and Debug, all Strings.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernExceptions.h"
#include "remote/FRLPageCallTypes.h"
#include "remote/HalvernClasses.h"

// The StartDay of a call that names none.
inline constexpr int32_t kFRLNoStartDay = -999;
// The Week that asks for all weeks at once.
inline constexpr uint16_t kFRLAllWeeks = 999;

// One page call, each value in the width in which it travels.
struct TFRLPageCall {
  // rtIndex, rtContent or rtHome; a login is answered by the gateway itself
  // and is no page call.
  TFRLInfoServerRequestType RequestType = rtContent;
  TFRLRemoteInfoServerContent Format = ctHTML;
  TFRLRemoteInfoServerContentType ContentType = ctDefault;
  TFRLRemoteInfoServerContentType DetailType = ctDefault;  // content pages only
  uint16_t Items = 0;                                      // content pages only
  std::string Identifier;                                  // content pages only
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  int32_t StartDay = kFRLNoStartDay;
  uint16_t Days = 0;
  // Negative weeks travel in 16 bits: -1 is 65535.
  uint16_t Week = 0;
  // The plan file as the gateway names it: its GUID in braced upper-case
  // text. The custom call carries the file once more as a GUID.
  std::string FileText;
  std::string Category;  // content pages only
  std::string App;
  std::string ETag;
  // The credentials and keys as the browser's call gave them, not
  // percent-decoded.
  std::string User1, Password1, Key1;
  std::string User2, Password2, Key2;
  std::string Team;
  std::string Debug;

  bool operator==(const TFRLPageCall&) const = default;
};

// A value list that is no page call: too short, a value of another type at
// some place, or an unknown command, format or page kind.
class EFRLPageCallError : public EHalvernException {
 public:
  using EHalvernException::EHalvernException;
};

// Appends the call's values to `queue`, in the order of its command. The
// values a command does not carry (the detail type of an index page, say)
// are left out. Raises EFRLPageCallError for a login, which has no command.
void FRLEncodePageCall(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue);

// Pops one page call from the front of `queue`. Values after the call's
// last one stay in the queue; those a command does not carry keep their
// defaults. Raises EFRLPageCallError for a list that is no page call, with a
// message that says why.
TFRLPageCall FRLDecodePageCall(THalvernRemoteParamsQueue& queue);
