#include "server/RefPagesRequest.h"

#include <cctype>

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

void ReadIndexValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.Format = FormatFromByte(values.PopByte());
  request.ContentType = KindFromByte(values.PopByte());
  request.StartDate = values.PopDateTime();
  request.EndDate = values.PopDateTime();
  request.StartDay = values.PopLongInt();
  request.Days = values.PopWord();
  request.Week = static_cast<int16_t>(values.PopWord());
  request.FileText = values.PopString();
  request.App = values.PopString();
  request.ETag = values.PopString();
  ReadCredentials(values, request);
  request.Team = values.PopString();
  request.Debug = values.PopString();
}

void ReadContentValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.Format = FormatFromByte(values.PopByte());
  request.ContentType = KindFromByte(values.PopByte());
  request.DetailType = KindFromByte(values.PopByte());
  request.Items = values.PopWord();
  request.Identifier = values.PopString();
  request.StartDate = values.PopDateTime();
  request.EndDate = values.PopDateTime();
  request.StartDay = values.PopLongInt();
  request.Days = values.PopWord();
  request.Week = static_cast<int16_t>(values.PopWord());
  request.FileText = values.PopString();
  request.Category = values.PopString();
  request.App = values.PopString();
  request.ETag = values.PopString();
  ReadCredentials(values, request);
  request.Team = values.PopString();
  request.Debug = values.PopString();
}

void ReadHomeValues(THalvernRemoteParamsQueue& values, TRefPageRequest& request) {
  request.App = values.PopString();
  request.ETag = values.PopString();
  request.User1 = values.PopString();
  request.Password1 = values.PopString();
  request.Key1 = values.PopString();
  request.Debug = values.PopString();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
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
