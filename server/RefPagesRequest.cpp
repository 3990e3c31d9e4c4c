#include "server/RefPagesRequest.h"

#include <cctype>

#include "foundation/HalvernText.h"
#include "server/RefPageService.h"

namespace {

TRefAnswerFormat FormatFromByte(uint8_t value) {
  if (value > kRefLastAnswerFormat)
    throw ERefServiceError(2, "Das Format " + std::to_string(value) + " ist nicht bekannt.");
  return static_cast<TRefAnswerFormat>(value);
}

TRefPageKind KindFromByte(uint8_t value) {
  if (value > kRefLastPageKind)
    throw ERefServiceError(2, "Die Seitenart " + std::to_string(value) + " ist nicht bekannt.");
  return static_cast<TRefPageKind>(value);
}

void ReadCredentials(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.User1 = values.PopString();
  request.Password1 = values.PopString();
  request.Key1 = values.PopString();
  request.User2 = values.PopString();
  request.Password2 = values.PopString();
  request.Key2 = values.PopString();
}

// StartDate, EndDate, StartDay, Days, Week and the file, in the same order in
// both lists.
void ReadPeriodAndFile(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.StartDate = values.PopDateTime();
  request.EndDate = values.PopDateTime();
  request.StartDay = values.PopLongInt();
  request.Days = values.PopWord();
  request.Week = static_cast<int16_t>(values.PopWord());
  request.FileText = values.PopString();
}

// App, ETag, the credentials, Team and Debug: the end of both lists.
void ReadClientValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.App = values.PopString();
  request.ETag = values.PopString();
  ReadCredentials(values, request);
  request.Team = values.PopString();
  request.Debug = values.PopString();
}

void ReadIndexValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.Format = FormatFromByte(values.PopByte());
  request.ContentType = KindFromByte(values.PopByte());
  ReadPeriodAndFile(values, request);
  ReadClientValues(values, request);
}

void ReadContentValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.Format = FormatFromByte(values.PopByte());
  request.ContentType = KindFromByte(values.PopByte());
  request.DetailType = KindFromByte(values.PopByte());
  request.Items = values.PopWord();
  request.Identifier = values.PopString();
  ReadPeriodAndFile(values, request);
  request.Category = values.PopString();
  ReadClientValues(values, request);
}

void ReadHomeValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.App = values.PopString();
  request.ETag = values.PopString();
  request.User1 = values.PopString();
  request.Password1 = values.PopString();
  request.Key1 = values.PopString();
  request.Debug = values.PopString();
}

}  // namespace

TRefPageRequest ReadRefPageRequest(THalvernRemoteParamsQueue& values) {
  TRefPageRequest request;
  try {
    const std::string command = values.PopString();
    if (command == "GetIndexPage") {
      request.Command = TRefPageCommand::Index;
      ReadIndexValues(values, request);
    } else if (command == "GetContentPage") {
      request.Command = TRefPageCommand::Content;
      ReadContentValues(values, request);
    } else if (command == "GetHomePage") {
      request.Command = TRefPageCommand::Home;
      ReadHomeValues(values, request);
    } else {
      throw ERefServiceError(2, "Der Befehl \"" + command + "\" ist nicht bekannt.");
    }
  } catch (const EInvalidCast&) {
    throw ERefServiceError(2, "Die Werteliste der Anfrage ist unvollständig oder falsch.");
  }
  return request;
}

std::string RefPercentDecode(const std::string& text) {
  return PercentDecodedBytes(text);
}

std::string RefPercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      encoded += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}
