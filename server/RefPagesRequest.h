// One page call as the reference server reads it: the gateway's value list
// of "GetIndexPage", "GetContentPage" or "GetHomePage", decoded by the page
// call's codec (remote/FRLPageCall.h), under the server's own names.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/HalvernDateTime.h"
#include "remote/FRLPageCall.h"
#include "remote/HalvernClasses.h"
#include "server/RefPageKinds.h"

enum class TRefPageCommand : uint8_t { Index, Content, Home };

// The StartDay that the gateway sends when the call names none.
constexpr int32_t kRefNoStartDay = kFRLNoStartDay;
// The Week that asks for all weeks at once.
constexpr int kRefAllWeeks = kFRLAllWeeks;

struct TRefPageRequest {
  TRefPageCommand Command = TRefPageCommand::Content;
  TRefAnswerFormat Format = TRefAnswerFormat::HTML;
  TRefPageKind ContentType = TRefPageKind::Default;
  TRefPageKind DetailType = TRefPageKind::Default;
  int Items = 0;
  std::string Identifier;
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  int32_t StartDay = kRefNoStartDay;
  int Days = 0;
  int Week = 0;  // signed: the gateway sends -1 as 65535
  std::string FileText;
  std::string Category;
  std::string App;
  std::string ETag;
  std::string User1, Password1, Key1;
  std::string User2, Password2, Key2;
  std::string Team;
  std::string Debug;
};

// Pops the whole list. A list that is no page call (short, another type at
// some place, an unknown command, format or page kind) raises
// ERefServiceError 2 with the codec's reason, so that the caller gets a
// refusal instead of a page.
TRefPageRequest ReadRefPageRequest(THalvernRemoteParamsQueue& values);

// "+" as a space, "%XX" as that byte; a stray "%" stays as it is. The
// gateway passes query texts through undecoded.
std::string RefPercentDecode(const std::string& text);
// Every byte but letters, digits and "-._~" as "%XX": safe inside a query.
std::string RefPercentEncode(const std::string& text);
