/*
 * Turns the gateway's value list into a TRefPageRequest: the page call codec decodes the list,
 * RequestOf copies its fields under the server's names, and a codec error is rethrown as service
 * error 2 with the codec's reason. It also holds the percent coding used for query texts in links.
 */
#include "server/RefPagesRequest.h"

#include <cctype>

#include "foundation/HalvernText.h"
#include "server/RefPageService.h"

namespace {

// The ErrorCode of a value list that is no page call.
constexpr uint16_t kBadPageCall = 2;

// Only rtIndex and rtHome have their own commands; every other request type is read as a content
// call.
TRefPageCommand CommandOf(TFRLInfoServerRequestType request_type) {
  switch (request_type) {
    case rtIndex:
      return TRefPageCommand::Index;
    case rtHome:
      return TRefPageCommand::Home;
    default:
      return TRefPageCommand::Content;
  }
}

// The call under the server's names; the formats and page kinds are the
// page call's bytes (server/RefPageKinds.h).
TRefPageRequest RequestOf(const TFRLPageCall& call) {
  TRefPageRequest request;
  request.Command = CommandOf(call.RequestType);
  // These casts do no range check. The header states that the codec already refuses unknown
  // formats and page kinds.
  request.Format = static_cast<TRefAnswerFormat>(call.Format);
  request.ContentType = static_cast<TRefPageKind>(call.ContentType);
  request.DetailType = static_cast<TRefPageKind>(call.DetailType);
  request.Items = call.Items;
  request.Identifier = call.Identifier;
  request.StartDate = call.StartDate;
  request.EndDate = call.EndDate;
  request.StartDay = call.StartDay;
  request.Days = call.Days;
  // The value passes through int16_t so that 65535 becomes -1: 65535 as int16_t is -1, which then
  // widens to int -1.
  request.Week = static_cast<int16_t>(call.Week);
  request.FileText = call.FileText;
  request.Category = call.Category;
  request.App = call.App;
  request.ETag = call.ETag;
  request.User1 = call.User1;
  request.Password1 = call.Password1;
  request.Key1 = call.Key1;
  request.User2 = call.User2;
  request.Password2 = call.Password2;
  request.Key2 = call.Key2;
  request.Team = call.Team;
  request.Debug = call.Debug;
  return request;
}

}  // namespace

TRefPageRequest ReadRefPageRequest(THalvernRemoteParamsQueue& values) {
  try {
    return RequestOf(FRLDecodePageCall(values));
  } catch (const EFRLPageCallError& error) {
    throw ERefServiceError(kBadPageCall, error.what());
  }
}

std::string RefPercentDecode(const std::string& text) {
  return PercentDecodedBytes(text);
}

std::string RefPercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    // The check on c < 0x80 keeps only ASCII letters and digits whatever the locale, so every byte
    // of a multi-byte UTF-8 letter is escaped.
    if (std::isalnum(c) && c < 0x80) {
      encoded += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // The high nibble comes first, then the low one: a space (0x20) becomes "%20" and the byte
      // 0xC3 becomes "%C3".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}
