// Parsing the call parameters. A parameter text is split into items at "&"
// and at blanks and control characters, with double quotes protecting an
// item that holds either; each item is one NAME=Value pair or the bare
// keyword LOGIN. Every value is taken as it stands: nothing here
// percent-decodes, and nothing here fails on odd input, since the text comes
// straight from the client.
#include "gateway/FRLCallParameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>

#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "platform/FormatSettings.h"

namespace {

constexpr char kItemDelimiter = '&';
constexpr char kQuoteChar = '"';

// --- splitting the text into items -----------------------------------------------

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Hands out the items of a parameter text one after another, in one pass.
class TParameterItemReader {
 public:
  explicit TParameterItemReader(std::string_view text) : FText(text) { SkipBlanks(); }

  bool Next(std::string& item) {
    if (FEmptyItemPending) {
      FEmptyItemPending = false;
      item.clear();
      return true;
    }
    if (FPos >= FText.size()) return false;
    if (FText[FPos] == kQuoteChar) {
      ReadQuotedItem(item);
    } else {
      ReadPlainItem(item);
    }
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == kItemDelimiter) {
      ++FPos;
      // A delimiter that ends the text still opens one (empty) item.
      FEmptyItemPending = FPos == FText.size();
      SkipBlanks();
    }
    return true;
  }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
  }

  void ReadPlainItem(std::string& item) {
    const size_t begin = FPos;
    while (FPos < FText.size() && !IsBlank(FText[FPos]) && FText[FPos] != kItemDelimiter) ++FPos;
    item.assign(FText.substr(begin, FPos - begin));
  }

  // From the opening quote to its match; a doubled quote inside stands for
  // one. Without a match the item runs to the end of the text.
  void ReadQuotedItem(std::string& item) {
    item.clear();
    ++FPos;
    while (FPos < FText.size()) {
      const size_t quote = FText.find(kQuoteChar, FPos);
      if (quote == std::string_view::npos) {
        item.append(FText.substr(FPos));
        FPos = FText.size();
        return;
      }
      item.append(FText.substr(FPos, quote - FPos));
      FPos = quote + 1;
      if (FPos < FText.size() && FText[FPos] == kQuoteChar) {
        item += kQuoteChar;
        ++FPos;
      } else {
        return;
      }
    }
  }

  std::string_view FText;
  size_t FPos = 0;
  bool FEmptyItemPending = false;
};

// --- values ---------------------------------------------------------------------

int32_t IntegerOrZero(const std::string& value) {
  int32_t number = 0;
  return TryStrToInt(value, number) ? number : 0;
}

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// "a , b" -> "a" and "b"; without a comma the second part is empty.
void ApplyPairRule(const std::string& value, std::string& first, std::string& second) {
  const size_t comma = value.find(',');
  const std::string_view text(value);
  first = TrimBlanks(text.substr(0, comma));
  second = comma == std::string::npos ? std::string() : TrimBlanks(text.substr(comma + 1));
}

// Reads one to two digits into `number`.
bool ReadTimeField(const std::string& text, size_t begin, size_t end, int& number) {
  if (end <= begin || end - begin > 2) return false;
  number = 0;
  for (size_t pos = begin; pos < end; ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
    number = number * 10 + (text[pos] - '0');
  }
  return true;
}

// A time of day in the regional format: hours and minutes, seconds
// optional, separated by the time separator ("14:30", "7:05:09").
bool TryReadTime(const std::string& text, TDateTime& value) {
  const char separator = HalvernFormatSettings().TimeSeparator;
  int fields[3] = {0, 0, 0};
  size_t count = 0;
  size_t begin = 0;
  while (true) {
    const size_t end = std::min(text.find(separator, begin), text.size());
    if (count == 3 || !ReadTimeField(text, begin, end, fields[count])) return false;
    ++count;
    if (end == text.size()) break;
    begin = end + 1;
  }
  if (count < 2 || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return false;
  value = EncodeTime(fields[0], fields[1], fields[2], 0);
  return true;
}

// STARTDATE and ENDDATE: a date in the regional format, a date keyword, or a
// number of days from today (negative numbers and anything else mean today).
TDateTime ReadDateValue(const std::string& value, const TFRLInfoServerCallParameters& params) {
  TDateTime date = 0;
  if (TryStrToDate(value, date)) return date;
  const TDateTime today = params.Today();
  if (SameTextAscii(value, "now")) return params.Now;
  if (SameTextAscii(value, "today")) return today;
  if (SameTextAscii(value, "yesterday")) return today - 1;
  if (SameTextAscii(value, "tomorrow")) return today + 1;
  if (SameTextAscii(value, "nextweek")) return today + 7;
  if (SameTextAscii(value, "lastweek")) return today - 7;
  const int32_t days = IntegerOrZero(value);
  return days >= 0 ? today + days : today;
}

// "+2", "-1" or "3": the week's distance from the current one. Wider than
// the value so that "--2147483648" negates without overflow.
std::optional<int64_t> ReadWeekNumber(const std::string& value) {
  int32_t number = 0;
  if (!value.empty() && (value[0] == '+' || value[0] == '-') &&
      TryStrToInt(value.substr(1), number)) {
    return value[0] == '-' ? -static_cast<int64_t>(number) : number;
  }
  if (TryStrToInt(value, number)) return number;
  return std::nullopt;
}

void ApplyWeekRule(const std::string& value, TFRLInfoServerCallParameters& params) {
  const TDateTime today = params.Today();
  params.StartDate = today;
  if (SameTextAscii(value, "all")) {
    params.Week = kFRLAllWeeks;
    return;
  }
  const std::optional<int64_t> week = ReadWeekNumber(value);
  if (!week) {
    params.Week = 0;
    return;
  }
  const TDateTime monday = today - (DayOfTheWeek(today) - 1);
  params.StartDate = monday + 7.0 * static_cast<double>(*week);
  params.EndDate = params.StartDate + 7;
  params.Week = static_cast<uint16_t>(*week);
}

void ApplyContentValue(const std::string& value, TFRLInfoServerCallParameters& params) {
  if (SameTextAscii(value, "native")) {
    params.Format = ctNative;
    params.ContentType = ctNativeContent;
  } else if (SameTextAscii(value, "xml")) {
    params.Format = ctXML;
  } else if (SameTextAscii(value, "json")) {
    params.Format = ctJSON;
  } else {
    params.Format = ctHTML;
  }
}

// --- page keywords ----------------------------------------------------------------

// One value of TYPE or DETAIL; an empty optional leaves its item as the
// reset left it.
struct TPageKeyword {
  std::string_view Keyword;
  std::optional<TFRLRemoteInfoServerContentType> IndexType;
  std::optional<TFRLRemoteInfoServerContentType> Target;
  std::optional<TFRLRemoteInfoServerContent> Format;
};

constexpr std::nullopt_t kKeep = std::nullopt;

constexpr std::array<TPageKeyword, 21> kPageKeywords = {{
    {"whatsnew", ctLogin, kKeep, ctJSON},
    {"native", ctIndex, ctIndex, kKeep},
    {"index", ctIndex, ctIndex, kKeep},
    {"class", ctClass, ctClass, kKeep},
    {"teacher", ctTeacher, ctTeacher, kKeep},
    {"subject", ctSubject, ctSubject, kKeep},
    {"room", ctRoom, ctRoom, kKeep},
    {"student", ctStudent, ctStudent, ctHTML},
    {"supervision", ctSupervisions, ctSupervisions, ctHTML},
    {"daysubsthour", kKeep, ctTagesvertretungenNachStunden, ctHTML},
    {"daysubstclass", kKeep, ctTagesvertretungenNachKlassen, ctHTML},
    {"daysubstteacher", kKeep, ctTagesvertretungenNachLehrern, ctHTML},
    {"classsubst", kKeep, ctKlassenvertretungen, ctHTML},
    {"teachersubst", kKeep, ctLehrervertretungen, ctHTML},
    {"substteacher", kKeep, ctVertretungslehrer, ctHTML},
    {"calendar", kKeep, ctKalender, ctJSON},
    {"lessons", kKeep, cxmlLessons, ctJSON},
    {"calevents", kKeep, cxmlCalEvents, ctJSON},
    {"absences", kKeep, cxmlAbsences, ctJSON},
    {"modified", kKeep, cxmlModified, ctJSON},
    {"changes", kKeep, cxmlChanges, ctJSON},
}};

const TPageKeyword* FindPageKeyword(std::string_view value) {
  for (const TPageKeyword& keyword : kPageKeywords) {
    if (SameTextAscii(value, keyword.Keyword)) return &keyword;
  }
  return nullptr;
}

// TYPE and DETAIL: both reset IndexType, so the last of them decides it.
void ApplyPageKeyword(const std::string& value, TFRLInfoServerCallParameters& params,
                      TFRLRemoteInfoServerContentType& target) {
  params.IndexType = ctDefault;
  target = ctDefault;
  const TPageKeyword* keyword = FindPageKeyword(value);
  if (keyword == nullptr) {
    if (!params.ParameterErrors.empty()) params.ParameterErrors += " / ";
    params.ParameterErrors += "\"" + value + "\" wrong parameter";
    return;
  }
  if (keyword->IndexType) params.IndexType = *keyword->IndexType;
  if (keyword->Target) target = *keyword->Target;
  if (keyword->Format) params.Format = *keyword->Format;
}

// --- items -------------------------------------------------------------------------

void ApplyStartTime(const std::string& value, TFRLInfoServerCallParameters& params) {
  TDateTime time = 0;
  if (SameTextAscii(value, "NOW")) {
    params.StartTime = params.Now;
  } else {
    params.StartTime = TryReadTime(value, time) ? time : 0;
  }
}

// One NAME=Value item; `name` is in upper case. Other names are ignored.
void ApplyNamedValue(const std::string& name, const std::string& value,
                     TFRLInfoServerCallParameters& params, const TGUID& default_file_id) {
  if (name == "TYPE") {
    ApplyPageKeyword(value, params, params.ContentType);
  } else if (name == "DETAIL") {
    ApplyPageKeyword(value, params, params.DetailType);
  } else if (name == "CONTENT") {
    ApplyContentValue(value, params);
  } else if (name == "NAME" || name == "ID") {
    params.Identifier = value;
  } else if (name == "STARTDAY") {
    params.StartDay = IntegerOrZero(value);
  } else if (name == "DAYS") {
    params.Days = IntegerOrZero(value);
  } else if (name == "ITEMS") {
    params.Items = IntegerOrZero(value);
  } else if (name == "WEEK") {
    ApplyWeekRule(value, params);
  } else if (name == "STARTTIME") {
    ApplyStartTime(value, params);
  } else if (name == "STARTDATE") {
    params.StartDate = ReadDateValue(value, params);
  } else if (name == "ENDDATE") {
    params.EndDate = ReadDateValue(value, params);
  } else if (name == "FILE") {
    params.FileID = TGUID::Parse(value).value_or(default_file_id);
  } else if (name == "CATEGORY") {
    params.Category = value;
  } else if (name == "USERNAME") {
    ApplyPairRule(value, params.User1, params.User2);
  } else if (name == "PASSWORD") {
    ApplyPairRule(value, params.Password1, params.Password2);
  } else if (name == "KEY") {
    ApplyPairRule(value, params.Key1, params.Key2);
  } else if (name == "APP") {
    params.App = value;
  } else if (name == "ETAG") {
    params.ETag = value;
  } else if (name == "TEAM") {
    params.Team = value;
  } else if (name == "DEBUG") {
    params.Debug = value;
  }
}

void ApplyItem(const std::string& item, TFRLInfoServerCallParameters& params,
               const TGUID& default_file_id) {
  // Only the bare item counts: "LOGIN=1" is an unknown name.
  if (SameTextAscii(item, "LOGIN")) {
    params.IndexType = ctLogin;
    return;
  }
  const size_t equals = item.find('=');
  if (equals == std::string::npos) return;
  ApplyNamedValue(AsciiUpperCase(std::string_view(item).substr(0, equals)), item.substr(equals + 1),
                  params, default_file_id);
}

}  // namespace

void TFRLInfoServerCallParameters::Reset(const TGUID& default_file_id, TDateTime now) {
  *this = TFRLInfoServerCallParameters{};
  Now = now;
  StartDate = Today();
  FileID = default_file_id;
}

TDateTime TFRLInfoServerCallParameters::Today() const {
  return std::trunc(Now);
}

void ParseParameters(std::string_view text, TFRLInfoServerCallParameters& params,
                     const TGUID& default_file_id) {
  try {
    TParameterItemReader reader(text);
    std::string item;
    while (reader.Next(item)) ApplyItem(item, params, default_file_id);
  } catch (const std::exception&) {
    // Whatever went wrong ends this text; the call shows it as an error page.
    params.Debug = "error";
  }
}

TFRLInfoServerRequestType ClassifyRequest(TFRLRemoteInfoServerContentType index_type,
                                          TFRLRemoteInfoServerContentType content_type,
                                          bool has_identifier) {
  if (index_type == ctLogin) return rtLogin;
  if (content_type == ctNativeContent) return rtContent;
  if (index_type == ctDefault && content_type == ctDefault) return rtContent;
  if (index_type == ctIndex) return rtIndex;
  if (has_identifier) return rtContent;
  switch (content_type) {
    case ctClass:
    case ctTeacher:
    case ctSubject:
    case ctRoom:
    case ctStudent:
    case ctSupervisions:
    case ctKlassenvertretungen:
    case ctLehrervertretungen:
    case ctVertretungslehrer:
      return rtIndex;
    default:
      return rtContent;
  }
}

std::string PercentDecode(std::string_view text) {
  return NormalisedUtf8(PercentDecodedBytes(text));
}
