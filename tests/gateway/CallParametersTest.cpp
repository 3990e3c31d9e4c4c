// The call parameters: how a parameter text is split into items, what each
// name does to the parameters, the page keywords, dates and weeks counted
// from the call's own clock, credentials in pairs, and the classification of
// a call as login, index or content page. Parsing is compared field by field
// against the defaults with the expected changes, so that a value set by
// mistake shows as well as one that is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGuid.h"
#include "gateway/FRLCallParameters.h"
#include "gateway/FRLInfoServerTypes.h"

namespace {

// The call's clock: Wednesday, 16 December 2026, 14:30:15.250.
const TDateTime kNow = EncodeDate(2026, 12, 16) + EncodeTime(14, 30, 15, 250);
// The date part of kNow, with no time of day. Reset derives the default StartDate from it, and the
// date keywords count from it.
const TDateTime kToday = EncodeDate(2026, 12, 16);
// The Monday of kNow's week, two days before kToday. WEEK=n counts whole weeks from this day, not
// from today.
const TDateTime kThisMonday = EncodeDate(2026, 12, 14);
// The FILE= fallback that Reset and ParseParameters are given, and a second file that only an
// explicit FILE= item can select.
const TGUID kConfiguredFile = *TGUID::Parse("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
const TGUID kOtherFile = *TGUID::Parse("{11223344-5566-7788-99AA-BBCCDDEEFF00}");

// The parameters of a fresh call on kNow. Every parse case starts from these, and so does its
// expected value.
TFRLInfoServerCallParameters Defaults() {
  TFRLInfoServerCallParameters params;
  params.Reset(kConfiguredFile, kNow);
  return params;
}

// Parses a single text into fresh defaults, the way one query string of a call is parsed.
TFRLInfoServerCallParameters Parse(std::string_view text) {
  TFRLInfoServerCallParameters params = Defaults();
  ParseParameters(text, params, kConfiguredFile);
  return params;
}

// Compares every field one by one. A field set by mistake fails here just as a field left unset
// does. Enumerations are compared by name, so a failure prints ctRoom rather than a bare ordinal.
void ExpectSameParameters(const TFRLInfoServerCallParameters& actual,
                          const TFRLInfoServerCallParameters& expected) {
  EXPECT_EQ(EnumName(actual.Format), std::string(EnumName(expected.Format))) << "Format";
  EXPECT_EQ(EnumName(actual.IndexType), std::string(EnumName(expected.IndexType))) << "IndexType";
  EXPECT_EQ(EnumName(actual.ContentType), std::string(EnumName(expected.ContentType)))
      << "ContentType";
  EXPECT_EQ(EnumName(actual.DetailType), std::string(EnumName(expected.DetailType)))
      << "DetailType";
  EXPECT_EQ(actual.Items, expected.Items) << "Items";
  EXPECT_EQ(actual.Identifier, expected.Identifier) << "Identifier";
  EXPECT_EQ(actual.Category, expected.Category) << "Category";
  EXPECT_DOUBLE_EQ(actual.StartTime, expected.StartTime) << "StartTime";
  EXPECT_DOUBLE_EQ(actual.StartDate, expected.StartDate) << "StartDate";
  EXPECT_DOUBLE_EQ(actual.EndDate, expected.EndDate) << "EndDate";
  EXPECT_EQ(actual.StartDay, expected.StartDay) << "StartDay";
  EXPECT_EQ(actual.Days, expected.Days) << "Days";
  EXPECT_EQ(actual.Week, expected.Week) << "Week";
  // Compared as text so that a mismatch prints readably.
  EXPECT_EQ(actual.FileID.ToString(), expected.FileID.ToString()) << "FileID";
  EXPECT_EQ(actual.User1, expected.User1) << "User1";
  EXPECT_EQ(actual.User2, expected.User2) << "User2";
  EXPECT_EQ(actual.Password1, expected.Password1) << "Password1";
  EXPECT_EQ(actual.Password2, expected.Password2) << "Password2";
  EXPECT_EQ(actual.Key1, expected.Key1) << "Key1";
  EXPECT_EQ(actual.Key2, expected.Key2) << "Key2";
  EXPECT_EQ(actual.App, expected.App) << "App";
  EXPECT_EQ(actual.ETag, expected.ETag) << "ETag";
  EXPECT_EQ(actual.Team, expected.Team) << "Team";
  EXPECT_EQ(actual.Debug, expected.Debug) << "Debug";
  EXPECT_EQ(actual.ParameterErrors, expected.ParameterErrors) << "ParameterErrors";
  // Now is compared as well, so that parsing cannot change the call's clock.
  EXPECT_DOUBLE_EQ(actual.Now, expected.Now) << "Now";
}

// Classification looks only at the two page kinds and at whether an identifier was given.
TFRLInfoServerRequestType Classify(const TFRLInfoServerCallParameters& params) {
  return ClassifyRequest(params.IndexType, params.ContentType, !params.Identifier.empty());
}

// The parse leaves values in almost every group of fields, so the test shows that Reset clears
// what parsing set and does not just work on a fresh object.
TEST(CallParametersTest, ResetGivesTheDefaultsOfACall) {
  TFRLInfoServerCallParameters params = Parse("TYPE=foo&NAME=x&WEEK=2&USERNAME=a,b&DEBUG=hello");
  // One day later than kNow, so StartDate and Today() are shown to follow the clock given to Reset
  // and not the earlier one.
  params.Reset(kOtherFile, kNow + 1);
  EXPECT_EQ(params.Format, ctHTML);
  EXPECT_EQ(params.IndexType, ctDefault);
  EXPECT_EQ(params.ContentType, ctDefault);
  EXPECT_EQ(params.DetailType, ctDefault);
  EXPECT_EQ(params.Items, 0);
  // -999 is the value of StartDay when none was given, unlike 0, which a STARTDAY value that fails
  // to read also gives.
  EXPECT_EQ(params.StartDay, -999);
  EXPECT_EQ(params.Days, 0);
  EXPECT_EQ(params.Week, 0);
  EXPECT_DOUBLE_EQ(params.StartTime, 0);
  // StartDate is the date part of the clock passed to Reset. EndDate stays 0 until an item sets
  // it.
  EXPECT_DOUBLE_EQ(params.StartDate, kToday + 1);
  EXPECT_DOUBLE_EQ(params.EndDate, 0);
  EXPECT_EQ(params.FileID, kOtherFile);
  EXPECT_TRUE(params.Identifier.empty());
  EXPECT_TRUE(params.User1.empty());
  EXPECT_TRUE(params.User2.empty());
  EXPECT_TRUE(params.Debug.empty());
  EXPECT_TRUE(params.ParameterErrors.empty());
  EXPECT_DOUBLE_EQ(params.Today(), kToday + 1);
}

// --- parsing: one table, each case the defaults plus its expected changes -----

struct TParseCase {
  // Used both for the generated test name and for printing the case.
  const char* Name;
  std::string Text;
  // Applied to Defaults() to build the expected result. It lists only the fields the text should
  // change.
  std::function<void(TFRLInfoServerCallParameters&)> Changes;
  TFRLInfoServerRequestType RequestType;
};

// Google Test finds this overload, so a failing case prints its name and not the bytes of the
// struct.
void PrintTo(const TParseCase& c, std::ostream* out) {
  *out << c.Name;
}

class ParseParametersTest : public testing::TestWithParam<TParseCase> {};

TEST_P(ParseParametersTest, GivesTheExpectedParametersAndRequestType) {
  const TParseCase& c = GetParam();
  SCOPED_TRACE(c.Text);
  // Expected and actual both start from the same defaults, so Changes need not repeat the fields
  // that stay put.
  TFRLInfoServerCallParameters expected = Defaults();
  c.Changes(expected);
  const TFRLInfoServerCallParameters actual = Parse(c.Text);
  ExpectSameParameters(actual, expected);
  EXPECT_STREQ(EnumName(Classify(actual)), EnumName(c.RequestType));
}

using P = TFRLInfoServerCallParameters;
// For texts whose items all fall back to the defaults or are ignored.
void NoChange(P&) {}

// The order of items matters here. A page keyword sets the format that belongs to it, so
// CONTENT=json before TYPE=student ends as HTML, but CONTENT=json after the keyword stays JSON. A
// later TYPE overrides an earlier one, and an unknown keyword leaves the page kinds at their
// defaults.
const TParseCase kPageCases[] = {
    {"EmptyTextIsAContentPageWithDefaults", "", NoChange, rtContent},
    {"ClassWithoutNameIsAnIndexPage", "TYPE=class",
     [](P& p) { p.IndexType = p.ContentType = ctClass; }, rtIndex},
    {"ClassWithNameIsAContentPage", "TYPE=class&NAME=5a",
     [](P& p) {
       p.IndexType = p.ContentType = ctClass;
       p.Identifier = "5a";
     },
     rtContent},
    {"ContentJsonAfterTheKeywordKeepsJson", "TYPE=teacher&CONTENT=json",
     [](P& p) {
       // JSON here comes from the CONTENT item that follows the keyword, not from the keyword.
       p.IndexType = p.ContentType = ctTeacher;
       p.Format = ctJSON;
     },
     rtIndex},
    {"KeywordAfterContentJsonSetsItsFormat", "CONTENT=json&TYPE=student",
     [](P& p) { p.IndexType = p.ContentType = ctStudent; }, rtIndex},
    {"BareLoginInUpperCase", "LOGIN", [](P& p) { p.IndexType = ctLogin; }, rtLogin},
    {"BareLoginInMixedCase", "LoGiN", [](P& p) { p.IndexType = ctLogin; }, rtLogin},
    {"LoginWithAValueIsIgnored", "LOGIN=1", NoChange, rtContent},
    {"WhatsNewIsALoginAsJson", "TYPE=whatsnew",
     [](P& p) {
       // Only the index type becomes a login; the content type stays at its default.
       p.IndexType = ctLogin;
       p.Format = ctJSON;
     },
     rtLogin},
    {"UnknownKeywordsCollectJoined", "TYPE=foo&DETAIL=bar",
     [](P& p) { p.ParameterErrors = "\"foo\" wrong parameter / \"bar\" wrong parameter"; },
     rtContent},
    {"UnknownKeywordResetsWhatTheEarlierOneSet", "TYPE=class&TYPE=nothing",
     [](P& p) { p.ParameterErrors = "\"nothing\" wrong parameter"; }, rtContent},
    {"DetailAfterTypeResetsTheIndexType", "TYPE=class&DETAIL=lessons",
     [](P& p) {
       // DETAIL resets the index type that TYPE=class set and keeps its content type. It adds the
       // detail kind and the JSON format, and the call is still classified as an index.
       p.ContentType = ctClass;
       p.DetailType = cxmlLessons;
       p.Format = ctJSON;
     },
     rtIndex},
    {"TypeNativeIsTheIndex", "TYPE=native", [](P& p) { p.IndexType = p.ContentType = ctIndex; },
     rtIndex},
    {"ContentNativeIsNativeContent", "CONTENT=native",
     [](P& p) {
       // The native content format also sets its own content type.
       p.Format = ctNative;
       p.ContentType = ctNativeContent;
     },
     rtContent},
    {"NativeFormatSurvivesAKeywordWithoutFormat", "content=NATIVE&type=Room",
     [](P& p) {
       // TYPE=room names no format of its own, so the native format from the item before it
       // survives.
       p.Format = ctNative;
       p.IndexType = p.ContentType = ctRoom;
     },
     rtIndex},
    {"ContentXml", "CONTENT=xml", [](P& p) { p.Format = ctXML; }, rtContent},
    {"AnyOtherContentIsHtml", "CONTENT=json&CONTENT=pdf", NoChange, rtContent},
    {"KeywordsInAnyCase", "Type=CALENDAR",
     [](P& p) {
       // CALENDAR selects ctKalender without an index type and switches the format to JSON.
       p.ContentType = ctKalender;
       p.Format = ctJSON;
     },
     rtContent},
    {"SubstitutionKeywordLeavesTheIndexTypeReset", "TYPE=class&TYPE=daysubsthour",
     [](P& p) { p.ContentType = ctTagesvertretungenNachStunden; }, rtContent},
    {"TeacherSubstitutionsAreAnIndex", "TYPE=teachersubst",
     [](P& p) { p.ContentType = ctLehrervertretungen; }, rtIndex},
    {"SupervisionSetsHtml", "CONTENT=xml&TYPE=supervision",
     [](P& p) { p.IndexType = p.ContentType = ctSupervisions; }, rtIndex},
    {"DetailWithAKeyword", "DETAIL=changes",
     [](P& p) {
       // A DETAIL keyword alone sets only the detail kind and JSON.
       p.DetailType = cxmlChanges;
       p.Format = ctJSON;
     },
     rtContent},
};
// Each case's Name becomes its test name, so it must be a valid identifier and unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Pages, ParseParametersTest, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Week is kept in sixteen bits, while StartDate and EndDate use the full number of weeks. Where a
// date item cannot be read, the date returns to today, or to zero for STARTTIME, rather than
// keeping an earlier value.
const TParseCase kDateCases[] = {
    {"WeekMinusOneIsLastWeek", "WEEK=-1",
     [](P& p) {
       // -1 week: StartDate is 14 Dec minus 7 days, which is 7 Dec. EndDate is this Monday, and
       // Week wraps to 65535.
       p.StartDate = kThisMonday - 7;
       p.EndDate = kThisMonday;
       p.Week = 65535;
     },
     rtContent},
    {"WeekPlusTwo", "WEEK=+2",
     [](P& p) {
       // +2: StartDate is 14 + 14 = 28 Dec and EndDate 4 Jan. The plus sign is accepted.
       p.StartDate = kThisMonday + 14;
       p.EndDate = kThisMonday + 21;
       p.Week = 2;
     },
     rtContent},
    {"WeekZeroIsThisWeek", "WEEK=0",
     [](P& p) {
       // Week itself stays 0, so only the two dates differ from the defaults.
       p.StartDate = kThisMonday;
       p.EndDate = kThisMonday + 7;
     },
     rtContent},
    {"WeekAllKeepsTheEndDate", "ENDDATE=01.02.2027&week=ALL",
     [](P& p) {
       // ALL sets Week to 999 and leaves StartDate at today. The EndDate from the earlier item is
       // kept.
       p.Week = 999;
       p.EndDate = EncodeDate(2027, 2, 1);
     },
     rtContent},
    {"WeekThatIsNoNumberResetsTheStartDate", "STARTDATE=05.01.2027&WEEK=next", NoChange, rtContent},
    {"WeekBeyondItsSixteenBits", "WEEK=65537",
     [](P& p) {
       // 65537 weeks are counted in full for the dates, while Week keeps 65537 mod 65536 = 1.
       p.StartDate = kThisMonday + 7.0 * 65537;
       p.EndDate = p.StartDate + 7;
       p.Week = 1;
     },
     rtContent},
    {"WeekWithTwoSignsNegatesWithoutOverflow", "WEEK=--2147483648",
     [](P& p) {
       // The doubled minus negates -2147483648 to +2147483648 weeks, and 2147483648 mod 65536
       // leaves Week at 0.
       p.StartDate = kThisMonday + 7.0 * 2147483648.0;
       p.EndDate = p.StartDate + 7;
       p.Week = 0;
     },
     rtContent},
    {"StartDateInTheRegionalFormat", "STARTDATE=24.12.2026",
     [](P& p) { p.StartDate = EncodeDate(2026, 12, 24); }, rtContent},
    {"StartDateTomorrow", "STARTDATE=tomorrow", [](P& p) { p.StartDate = kToday + 1; }, rtContent},
    {"StartDateYesterday", "STARTDATE=Yesterday", [](P& p) { p.StartDate = kToday - 1; },
     rtContent},
    {"StartDateNextWeek", "STARTDATE=NEXTWEEK", [](P& p) { p.StartDate = kToday + 7; }, rtContent},
    {"StartDateLastWeek", "STARTDATE=lastweek", [](P& p) { p.StartDate = kToday - 7; }, rtContent},
    {"StartDateNowKeepsTheTime", "STARTDATE=now", [](P& p) { p.StartDate = kNow; }, rtContent},
    {"StartDateInDays", "STARTDATE=3", [](P& p) { p.StartDate = kToday + 3; }, rtContent},
    {"StartDateNegativeDaysIsToday", "STARTDATE=5&STARTDATE=-3", NoChange, rtContent},
    {"StartDateOfNothingIsToday", "STARTDATE=24.12.2026&STARTDATE=soon", NoChange, rtContent},
    {"EndDateTodayAndInvalidDate", "ENDDATE=31.02.2026", [](P& p) { p.EndDate = kToday; },
     rtContent},
    {"EndDateKeyword", "ENDDATE=today", [](P& p) { p.EndDate = kToday; }, rtContent},
    {"StartTimeNow", "STARTTIME=now", [](P& p) { p.StartTime = kNow; }, rtContent},
    {"StartTimeHoursAndMinutes", "STARTTIME=08:15",
     [](P& p) { p.StartTime = EncodeTime(8, 15, 0, 0); }, rtContent},
    {"StartTimeWithSeconds", "STARTTIME=7:05:09",
     [](P& p) { p.StartTime = EncodeTime(7, 5, 9, 0); }, rtContent},
    {"StartTimeOutOfRangeIsZero", "STARTTIME=08:15&STARTTIME=24:00", NoChange, rtContent},
    {"StartTimeNoTimeIsZero", "STARTTIME=08:15&STARTTIME=8.15", NoChange, rtContent},
};
// The date cases run in the same parameterised test under their own prefix.
INSTANTIATE_TEST_SUITE_P(Dates, ParseParametersTest, testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Integers that cannot be read or do not fit become 0. For DAYS that equals the default, so
// Changes does not list it.
const TParseCase kValueCases[] = {
    {"IntegersAsWritten", "STARTDAY=-5&DAYS=14&ITEMS=30",
     [](P& p) {
       // Negative values are taken as written.
       p.StartDay = -5;
       p.Days = 14;
       p.Items = 30;
     },
     rtContent},
    {"IntegersTooLargeAreZero", "STARTDAY=99999999999&DAYS=2147483648&ITEMS=12",
     [](P& p) {
       // 99999999999 is past the 32-bit range and 2147483648 is one past its maximum, so both read
       // as 0.
       p.StartDay = 0;
       p.Items = 12;
     },
     rtContent},
    {"IntegersThatAreNoNumbersAreZero", "STARTDAY=two&DAYS=3d", [](P& p) { p.StartDay = 0; },
     rtContent},
    {"IdAndNameBothSetTheIdentifier", "NAME=a&ID=b", [](P& p) { p.Identifier = "b"; }, rtContent},
    {"ValuesAreNotPercentDecoded", "NAME=5%20a+b", [](P& p) { p.Identifier = "5%20a+b"; },
     rtContent},
    {"ValueKeepsLaterEqualsSigns", "name=a=b", [](P& p) { p.Identifier = "a=b"; }, rtContent},
    {"FileWithAGuid", "FILE={11223344-5566-7788-99aa-bbccddeeff00}",
     [](P& p) { p.FileID = kOtherFile; }, rtContent},
    {"FileThatIsNoGuidIsTheConfiguredOne",
     "FILE={11223344-5566-7788-99AA-BBCCDDEEFF00}&FILE=11223344-5566-7788-99AA-BBCCDDEEFF00",
     NoChange, rtContent},
    {"UserNamePairIsTrimmed", "\"USERNAME= a , b \"",
     [](P& p) {
       // The quotes keep the blanks inside a single item. Each half of the pair is trimmed after
       // the split at the comma.
       p.User1 = "a";
       p.User2 = "b";
     },
     rtContent},
    {"PasswordPairSplitsAtTheFirstComma", "PASSWORD=x,y,z",
     [](P& p) {
       // Only the first comma splits, so the second value keeps the rest of the text.
       p.Password1 = "x";
       p.Password2 = "y,z";
     },
     rtContent},
    {"KeyWithoutCommaClearsTheSecond", "KEY=k1,k2&KEY=k", [](P& p) { p.Key1 = "k"; }, rtContent},
    {"TextValues", "CATEGORY=c&APP=ios&ETAG=W/1&TEAM=t&DEBUG=hello",
     [](P& p) {
       p.Category = "c";
       p.App = "ios";
       p.ETag = "W/1";
       p.Team = "t";
       p.Debug = "hello";
     },
     rtContent},
    {"UnknownAndEmptyNamesAreIgnored", "=room&TYPE&XTYPE=room&TYPE =room&NAMEX=1", NoChange,
     rtContent},
};
// The value cases also show that only exact names count. "TYPE " with a blank, TYPE without '=',
// XTYPE and NAMEX are all skipped silently, and unlike an unknown TYPE value they leave
// ParameterErrors empty.
INSTANTIATE_TEST_SUITE_P(Values, ParseParametersTest, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Items end at '&', at blanks (space, tab, CR, LF) or at NUL. A run of separators yields no empty
// items, and quotes group the text between them into one item.
const TParseCase kSplitCases[] = {
    {"BlanksSeparateItems", "TYPE=class NAME=5a\tAPP=x\r\nTEAM=y",
     [](P& p) {
       p.IndexType = p.ContentType = ctClass;
       p.Identifier = "5a";
       p.App = "x";
       p.Team = "y";
     },
     rtContent},
    {"RunsOfDelimitersAndBlanks", "&& \t&TYPE=room&&  &NAME=r1&&",
     [](P& p) {
       p.IndexType = p.ContentType = ctRoom;
       p.Identifier = "r1";
     },
     rtContent},
    {"QuotesProtectDelimitersAndBlanks", "\"NAME=a&b c\"&TYPE=room",
     [](P& p) {
       // Inside quotes, '&' and blanks belong to the value.
       p.Identifier = "a&b c";
       p.IndexType = p.ContentType = ctRoom;
     },
     rtContent},
    {"DoubledQuoteStandsForOne", "\"NAME=say \"\"hi\"\"\"",
     [](P& p) { p.Identifier = "say \"hi\""; }, rtContent},
    {"TextAfterAClosingQuoteIsTheNextItem", "\"NAME=a\"TYPE=room",
     [](P& p) {
       // A closing quote ends the item even without a separator after it.
       p.Identifier = "a";
       p.IndexType = p.ContentType = ctRoom;
     },
     rtContent},
    {"QuoteInsideAnItemIsPlain", "NAME=a\"b&TEAM=c",
     [](P& p) {
       // A quote only opens quoting at the start of an item. In the middle it is an ordinary byte.
       p.Identifier = "a\"b";
       p.Team = "c";
     },
     rtContent},
    {"UnbalancedQuoteRunsToTheEnd", "TEAM=t&\"NAME=a&b",
     [](P& p) {
       // With no closing quote, the last item takes the rest of the text, '&' included.
       p.Team = "t";
       p.Identifier = "a&b";
     },
     rtContent},
    {"NulSeparatesItems", std::string("TYPE=room\0NAME=r2", 17),
     [](P& p) {
       // The (pointer, length) constructor keeps the embedded NUL: 9 bytes of "TYPE=room", one NUL
       // and 7 bytes of "NAME=r2" make 17. A plain literal would stop at the NUL.
       p.IndexType = p.ContentType = ctRoom;
       p.Identifier = "r2";
     },
     rtContent},
    {"BytesAboveAsciiBelongToTheItem", "NAME=K\xC3\xBC\x63he&TEAM=\xFF",
     [](P& p) {
       // Bytes of 0x80 and above are never taken for blanks or separators, so they pass into the
       // value unchanged.
       p.Identifier = "K\xC3\xBC\x63he";
       p.Team = "\xFF";
     },
     rtContent},
};
INSTANTIATE_TEST_SUITE_P(Splitting, ParseParametersTest, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A second parse into the same parameters, with no Reset in between, as a body parsed after the
// query. Names given again take the later value, and the rest keep the earlier one.
TEST(CallParametersTest, BodyParsedSecondOverridesTheQuery) {
  TFRLInfoServerCallParameters params = Parse("TYPE=class&NAME=5a&TEAM=q");
  ParseParameters("TYPE=room&NAME=r1", params, kConfiguredFile);
  EXPECT_EQ(params.ContentType, ctRoom);
  EXPECT_EQ(params.Identifier, "r1");
  // TEAM appears only in the first text, so it survives the second parse.
  EXPECT_EQ(params.Team, "q");
}

// Each unknown value adds a message to ParameterErrors, and parsing still reaches the last item.
TEST(CallParametersTest, ManyItemsAreAllApplied) {
  std::string text;
  // 100000 items cycling through ten unknown values foo0 to foo9, then one known item at the end.
  for (int i = 0; i < 100000; ++i) text += "TYPE=foo" + std::to_string(i % 10) + "&";
  text += "NAME=last";
  const TFRLInfoServerCallParameters params = Parse(text);
  EXPECT_EQ(params.Identifier, "last");
  size_t joins = 0;
  for (size_t pos = 0; (pos = params.ParameterErrors.find(" / ", pos)) != std::string::npos;
       pos += 3) {
    ++joins;
  }
  // 100000 messages joined by " / " give 99999 separators.
  EXPECT_EQ(joins, 99999u);
  EXPECT_TRUE(params.ParameterErrors.starts_with("\"foo0\" wrong parameter / \"foo1\""));
  // The last unknown item is number 99999, and 99999 % 10 = 9.
  EXPECT_TRUE(params.ParameterErrors.ends_with("\"foo9\" wrong parameter"));
}

// Long runs of quotes, separators or NUL, overlong numbers and malformed dates, times and GUIDs
// must parse without throwing.
TEST(CallParametersTest, HostileTextsNeverFail) {
  const std::vector<std::string> texts = {
      std::string(100000, '"'),
      std::string(100000, '&'),
      std::string(100000, '\0'),
      "\"" + std::string(100000, 'x'),
      "WEEK=" + std::string(5000, '9'),
      "STARTDATE=99.99.9999&ENDDATE=0.0.0&STARTTIME=99:99:99",
      "STARTTIME=::&STARTTIME=1:2:3:4&STARTTIME=:&WEEK=+&WEEK=-&STARTDATE=.",
      "FILE={&FILE=}&FILE={00000000-0000-0000-0000-00000000000G}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const TFRLInfoServerCallParameters params = Parse(text);
    // Debug is set only by a DEBUG item, and none of these texts contains one.
    EXPECT_TRUE(params.Debug.empty()) << "a text that does not read is not an error";
    // No FILE value here reads as a GUID, so FileID keeps the configured default.
    EXPECT_EQ(params.FileID, kConfiguredFile);
  }
}

// --- classification ------------------------------------------------------------

struct TClassifyCase {
  // One row of the table below: the arguments to ClassifyRequest and the expected result.
  TFRLRemoteInfoServerContentType IndexType;
  TFRLRemoteInfoServerContentType ContentType;
  bool HasIdentifier;
  TFRLInfoServerRequestType Expected;
};

TEST(CallParametersTest, ClassifyRequestTakesTheFirstRuleThatHolds) {
  // A login index type wins even when a content type and an identifier are present. ctIndex gives
  // an index for ctClass and ctKalender but not for ctNativeContent, and default page kinds are
  // content.
  const TClassifyCase cases[] = {
      {ctLogin, ctNativeContent, true, rtLogin},
      {ctLogin, ctDefault, false, rtLogin},
      {ctIndex, ctNativeContent, false, rtContent},
      {ctDefault, ctDefault, false, rtContent},
      {ctDefault, ctDefault, true, rtContent},
      {ctIndex, ctClass, true, rtIndex},
      {ctIndex, ctKalender, false, rtIndex},
      {ctClass, ctClass, true, rtContent},
      {ctDefault, ctIndex, false, rtContent},
      {ctDefault, ctKalender, false, rtContent},
      {ctDefault, ctTagesvertretungenNachKlassen, false, rtContent},
      {ctDefault, cxmlLessons, false, rtContent},
      {ctClass, ctDefault, false, rtContent},
  };
  for (const TClassifyCase& c : cases) {
    EXPECT_STREQ(EnumName(ClassifyRequest(c.IndexType, c.ContentType, c.HasIdentifier)),
                 EnumName(c.Expected))
        << EnumName(c.IndexType) << ", " << EnumName(c.ContentType) << ", " << c.HasIdentifier;
  }
}

TEST(CallParametersTest, PageKindsWithAnIndexAreIndexPagesWithoutIdentifier) {
  const TFRLRemoteInfoServerContentType with_index[] = {ctClass,
                                                        ctTeacher,
                                                        ctSubject,
                                                        ctRoom,
                                                        ctStudent,
                                                        ctSupervisions,
                                                        ctKlassenvertretungen,
                                                        ctLehrervertretungen,
                                                        ctVertretungslehrer};
  // Walks every page kind from the first ordinal to the last, ctDefault to cxmlChanges, with a
  // fixed index type of ctSubject.
  for (int ordinal = ctDefault; ordinal <= cxmlChanges; ++ordinal) {
    const auto kind = static_cast<TFRLRemoteInfoServerContentType>(ordinal);
    const bool indexed =
        std::find(std::begin(with_index), std::end(with_index), kind) != std::end(with_index);
    // Only the nine kinds in with_index yield an index page when there is no identifier.
    EXPECT_EQ(ClassifyRequest(ctSubject, kind, false), indexed ? rtIndex : rtContent)
        << EnumName(kind);
    // An identifier asks for the page itself, not for its index.
    EXPECT_EQ(ClassifyRequest(ctSubject, kind, true), rtContent) << EnumName(kind);
  }
}

// EnumName is looked up by ordinal, so the order of the enumerators must match these lists.
TEST(CallParametersTest, EnumerationNamesFollowTheOrdinals) {
  const std::vector<std::string> page_kinds = {"ctDefault",
                                               "ctNativeContent",
                                               "ctLogin",
                                               "ctIndex",
                                               "ctClass",
                                               "ctTeacher",
                                               "ctSubject",
                                               "ctRoom",
                                               "ctStudent",
                                               "ctSupervisions",
                                               "ctTagesvertretungenNachStunden",
                                               "ctTagesvertretungenNachKlassen",
                                               "ctTagesvertretungenNachLehrern",
                                               "ctKlassenvertretungen",
                                               "ctLehrervertretungen",
                                               "ctVertretungslehrer",
                                               "ctKalender",
                                               "cxmlLessons",
                                               "cxmlCalEvents",
                                               "cxmlAbsences",
                                               "cxmlModified",
                                               "cxmlChanges"};
  for (size_t i = 0; i < page_kinds.size(); ++i) {
    EXPECT_EQ(EnumName(static_cast<TFRLRemoteInfoServerContentType>(i)), page_kinds[i]);
  }
  const std::vector<std::string> formats = {"ctNative", "ctHTML", "ctXML", "ctJSON"};
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(EnumName(static_cast<TFRLRemoteInfoServerContent>(i)), formats[i]);
  }
  const std::vector<std::string> request_types = {"rtLogin", "rtHome", "rtIndex", "rtContent"};
  for (size_t i = 0; i < request_types.size(); ++i) {
    EXPECT_EQ(EnumName(static_cast<TFRLInfoServerRequestType>(i)), request_types[i]);
  }
  // One past each last ordinal, and 200 for the request types, gives an empty name rather than a
  // failure.
  EXPECT_STREQ(EnumName(static_cast<TFRLRemoteInfoServerContentType>(22)), "");
  EXPECT_STREQ(EnumName(static_cast<TFRLRemoteInfoServerContent>(4)), "");
  EXPECT_STREQ(EnumName(static_cast<TFRLInfoServerRequestType>(200)), "");
}

}  // namespace
