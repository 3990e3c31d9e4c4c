// The parameters of one gateway call, read from its query string and POST
// body: what page is asked for, in which format, for which dates, with which
// credentials. ParseParameters applies one parameter text to them;
// ClassifyRequest decides from them whether the call is a login, an index or
// a content page.
//
// Parsing never fails: unknown page keywords collect in ParameterErrors, and
// any error while parsing a text ends that text and sets Debug to "error".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGuid.h"
#include "gateway/FRLInfoServerTypes.h"
#include "remote/FRLPageCall.h"

struct TFRLInfoServerCallParameters {
  TFRLRemoteInfoServerContent Format = ctHTML;
  TFRLRemoteInfoServerContentType IndexType = ctDefault;
  TFRLRemoteInfoServerContentType ContentType = ctDefault;
  TFRLRemoteInfoServerContentType DetailType = ctDefault;
  int32_t Items = 0;  // sent as 16 bits
  std::string Identifier;
  std::string Category;
  TDateTime StartTime = 0;
  TDateTime StartDate = 0;  // today 00:00 after Reset
  TDateTime EndDate = 0;
  int32_t StartDay = kFRLNoStartDay;
  int32_t Days = 0;  // sent as 16 bits
  uint16_t Week = 0;
  TGUID FileID;
  std::string User1, User2;
  std::string Password1, Password2;
  std::string Key1, Key2;
  std::string App;
  std::string ETag;
  std::string Team;
  std::string Debug;
  std::string ParameterErrors;

  // The moment the call began; "now", "today" and the week rule count from
  // it, so that one call sees one clock.
  TDateTime Now = 0;

  // Every parameter to its default: StartDate := the date part of `now`,
  // FileID := `default_file_id`.
  void Reset(const TGUID& default_file_id, TDateTime now);

  TDateTime Today() const;
};

// Applies one parameter text ("TYPE=class&NAME=5a") to `params`. The
// options' FileID, kept in `default_file_id`, is used when FILE does not
// read as a GUID.
void ParseParameters(std::string_view text, TFRLInfoServerCallParameters& params,
                     const TGUID& default_file_id);

TFRLInfoServerRequestType ClassifyRequest(TFRLRemoteInfoServerContentType index_type,
                                          TFRLRemoteInfoServerContentType content_type,
                                          bool has_identifier);

// `text` percent-decoded as a form value: "+" is a space, "%" with two
// hexadecimal digits that byte, anything else itself; the bytes are then
// read as UTF-8 (invalid sequences become U+FFFD).
std::string PercentDecode(std::string_view text);
