// One page call as the gateway pushed it: the value list of "GetIndexPage",
// "GetContentPage" or "GetHomePage" read into named fields, in the order in
// which the gateway pushes them.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/HalvernDateTime.h"
#include "remote/HalvernClasses.h"
#include "server/RefPageKinds.h"

enum class TRefPageCommand : uint8_t { Index, Content, Home };

// The StartDay that the gateway sends when the call names none.
constexpr int32_t kRefNoStartDay = -999;
// The Week that asks for all weeks at once.
constexpr int kRefAllWeeks = 999;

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

// Pops the whole list. A list that is short, carries another type at some
// place or names an unknown command, format or page kind raises
// ERefServiceError, so that the caller gets a refusal instead of a page.
TRefPageRequest ReadRefPageRequest(THalvernRemoteParamsQueue& values);

// "+" as a space, "%XX" as that byte; a stray "%" stays as it is. The
// gateway passes query texts through undecoded.
std::string RefPercentDecode(const std::string& text);
// Every byte but letters, digits and "-._~" as "%XX": safe inside a query.
std::string RefPercentEncode(const std::string& text);
