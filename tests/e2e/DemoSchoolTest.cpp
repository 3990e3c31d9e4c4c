// The demo school end to end: an HTTP client, ferulan-infoserver with
// libferulanIS.so, and ferulan-refserver serving the demo plan, all real
// processes on loopback. The pages are checked for what the school sees:
// the right page kind, the right week or day, the status lines that the
// server's markers become, 304 for a current entity tag, deflate for a large
// JSON feed, the login with the caller's own credentials, and the error page
// when the planning server is gone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/DemoSchool.h"
#include "foundation/HalvernDateTime.h"
#include "support/LoopbackServer.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;

// --- the calendar the pages are written in --------------------------------------------

int Today() {
  // Days are handled as whole numbers. The cast drops any time of day, so the date arithmetic
  // below is plain integer addition.
  return static_cast<int>(Date());
}

int Weekday(int day) {  // 1 = Monday ... 7 = Sunday
  return DayOfTheWeek(static_cast<TDateTime>(day));
}

int MondayOf(int day) {
  // For a Wednesday, Weekday gives 3 and two days are subtracted; a Monday maps to itself.
  return day - (Weekday(day) - 1);
}

// A weekend day moves on to the Monday after it.
int SchoolDayFrom(int day) {
  while (Weekday(day) > 5) ++day;
  // A Saturday (6) moves on twice and a Sunday once, both reaching the following Monday; weekdays
  // are returned unchanged.
  return day;
}

std::string DateText(int day) {
  return FormatDateTime("dd.mm.yyyy", static_cast<TDateTime>(day));
}

std::string LongDateText(int day) {
  static const char* const kNames[7] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                        "Freitag", "Samstag",  "Sonntag"};
  // Weekday runs from 1 to 7, so subtracting 1 indexes kNames from 0 to 6; a Monday gives
  // "Montag".
  return std::string(kNames[Weekday(day) - 1]) + ", " + DateText(day);
}

// The subtitle of a timetable that shows the school week of `monday`.
std::string WeekText(int monday) {
  // The school week runs Monday to Friday, so the end date is four days after monday.
  return "Woche vom " + DateText(monday) + " bis " + DateText(monday + 4);
}

// The body of a compressed answer: raw deflate data followed by the Adler-32
// of the uncompressed bytes, big-endian, as the zlib trailer carries it.
std::string InflateRawWithTrailer(const std::string& body) {
  // Negative window bits tell zlib to expect raw deflate data with no zlib header and a 32 KiB
  // window. The zero-initialised stream leaves the allocator fields null, so zlib uses its default
  // allocator.
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  std::string output;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  int status = Z_OK;
  // inflate returns Z_STREAM_END when the data ends. An error, or input that runs out first, also
  // stops the loop, and the status check below catches both.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // Each pass appends what inflate wrote, which is the buffer size minus the space still free,
    // including on the last pass.
    output.append(buffer, sizeof buffer - stream.avail_out);
  }
  // After the end of the stream, the input still unread must be exactly the four trailer bytes. It
  // is read before inflateEnd releases the stream.
  const size_t rest = stream.avail_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("the deflate data does not end");
  if (rest != 4) throw std::runtime_error("not four trailer bytes after the deflate data");
  const std::string trailer = body.substr(body.size() - 4);
  // adler32 with a null buffer returns the checksum's start value, and the checksum is then taken
  // over the inflated bytes.
  const uLong expected =
      adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(output.data()),
              static_cast<uInt>(output.size()));
  uLong written = 0;
  // Big-endian assembly: the trailer bytes 00 01 02 03 give 0x00010203.
  for (const char byte : trailer) written = (written << 8) | static_cast<unsigned char>(byte);
  if (written != expected) throw std::runtime_error("the Adler-32 trailer does not match");
  return output;
}

// --- the page cases, all on one demo school -------------------------------------------

struct TPageCase {
  std::string Name;
  std::string Method;  // GET or POST
  std::string Query;
  std::string Body;
  std::string StatusLine;   // without CR LF
  std::string ContentType;  // without the charset
  // Every Present string must occur in the body and no Absent string may; both checks are plain
  // substring searches.
  std::vector<std::string> Present;
  std::vector<std::string> Absent;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TPageCase& page, std::ostream* out) {
  *out << page.Name;
}

// Only '&' is escaped. For example, "type=class&name=5a" becomes
// href="?type=class&amp;name=5a&amp;file={…}" with kDemoFile as the file.
std::string Link(const std::string& keyword_and_name) {
  // As the server writes a link in HTML: the query escaped, the plan attached.
  std::string escaped;
  for (const char c : keyword_and_name)
    escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
  return "href=\"?" + escaped + "&amp;file=" + kDemoFile + "\"";
}

std::vector<TPageCase> PageCases() {
  // The cases are built once, when the suite is instantiated, so every expected date comes from
  // this single reading of today.
  const int today = Today();
  const std::string timetable_5a = "<h1>Stundenplan Klasse 5a</h1>";
  // Monday, first period of 5a in the demo plan.
  const std::string first_lesson_5a = "F ALB 101";
  const std::string class_list = "<h1>Klassen</h1>";
  const std::string ok = "HTTP/1.1 200 OK";
  // On a Friday, today + 1 is a Saturday and moves on to Monday, so the startdate offset computed
  // from this is 3. On a Saturday the offset is 2.
  const int next_school_day = SchoolDayFrom(today + 1);
  // Each Name becomes part of a test name through the name generator below, so names must be
  // unique and use only letters and digits.
  return {
      {"ClassList",
       "GET",
       "type=class",
       "",
       ok,
       "text/html",
       {class_list, Link("type=class&name=5a"), Link("type=class&name=10b")},
       {timetable_5a}},
      {"ClassTimetable",
       "GET",
       "type=class&name=5a",
       "",
       ok,
       "text/html",
       {timetable_5a, first_lesson_5a, WeekText(MondayOf(SchoolDayFrom(today)))},
       {class_list}},
      {"JsonFormatThenTeacherIsJson",
       "GET",
       "content=json&type=teacher",
       "",
       ok,
       "application/json",
       {"\"kind\":\"teacher\"", "\"title\":\"Lehrer\"", "\"etag\":\"", "Anke Albrecht"},
       {"<html>"}},
      {"JsonFormatThenStudentIsHtml",
       "GET",
       "content=json&type=student",
       "",
       ok,
       "text/html",
       {"<html>", "<h1>Schüler</h1>", "Lea Schmidt"},
       {"\"kind\":"}},
      {"EmptyQueryIsTheHomePage",
       "GET",
       "",
       "",
       ok,
       "text/html",
       {"<h1>Gesamtschule am Lindenhof</h1>", LongDateText(today), Link("type=class")},
       {}},
      {"LastWeek",
       "GET",
       "type=class&name=5a&week=-1",
       "",
       ok,
       "text/html",
       {timetable_5a, WeekText(MondayOf(today) - 7), Link("type=class&name=5a&week=-2"),
        Link("type=class&name=5a&week=0")},
       {}},
      {"AllWeeks",
       "GET",
       "type=class&name=5a&week=all",
       "",
       ok,
       "text/html",
       {timetable_5a, "Regulärer Stundenplan", first_lesson_5a},
       {"Woche vom"}},
      {"StartTomorrow",
       "GET",
       "type=daysubsthour&startdate=tomorrow",
       "",
       ok,
       "text/html",
       {"<h1>Vertretungsplan</h1>", "<div>" + LongDateText(SchoolDayFrom(today + 1)) + "</div>"},
       {}},
      {"StartInThreeDays",
       "GET",
       "type=daysubsthour&startdate=3",
       "",
       ok,
       "text/html",
       {"<h1>Vertretungsplan</h1>", "<div>" + LongDateText(SchoolDayFrom(today + 3)) + "</div>"},
       {}},
      {"TimetableInTenDays",
       "GET",
       "type=class&name=5a&startdate=10",
       "",
       ok,
       "text/html",
       {timetable_5a, WeekText(MondayOf(SchoolDayFrom(today + 10)))},
       {WeekText(MondayOf(SchoolDayFrom(today)))}},
      {"StartTimeCutsTheDay",
       "GET",
       "type=daysubsthour&starttime=08:00&startdate=" + std::to_string(next_school_day - today),
       "",
       ok,
       "text/html",
       {"<div>" + LongDateText(next_school_day) + ", ab 08:00 Uhr</div>"},
       {}},
      {"ProtectedPlanWithoutCredentials",
       "GET",
       std::string("type=class&file=") + kProtectedDemoFile,
       "",
       "HTTP/1.1 900 Unauthorized",
       "text/html",
       {"Anmeldung erforderlich"},
       {"900 Unauthorized", class_list}},
      {"ProtectedPlanWithCredentials",
       "GET",
       std::string("type=class&username=lehrer&password=demo&file=") + kProtectedDemoFile,
       "",
       ok,
       "text/html",
       {class_list},
       {}},
      // Blanks split items, so a value with blanks comes in double quotes.
      // Both the login and the plan's user list see the trimmed first names.
      {"UsernamePairIsTrimmed",
       "POST",
       "",
       std::string("\"username= lehrer , gast \"&\"password= demo , x\"&type=class&name=5a&file=") +
           kProtectedDemoFile,
       ok,
       "text/html",
       {timetable_5a},
       {}},
      {"FileNotAGuidIsTheConfiguredPlan",
       "GET",
       "type=class&file=demo",
       "",
       ok,
       "text/html",
       {class_list, Link("type=class&name=5a")},
       {}},
      // The contrast: a well-formed GUID is sent as it stands.
      {"FileOfAnotherPlan",
       "GET",
       "type=class&file={0F0F0F0F-0000-4000-8000-000000000001}",
       "",
       "HTTP/1.1 401 Unauthorized",
       "text/html",
       {"Die Plandatei {0F0F0F0F-0000-4000-8000-000000000001} ist nicht bekannt."},
       {class_list}},
      {"UnknownNameIsNotFound",
       "GET",
       "type=class&name=9z",
       "",
       "HTTP/1.1 902 Not found",
       "text/html",
       {"Nicht gefunden", "Die Klasse &quot;9z&quot; ist nicht bekannt."},
       {"902 Not found", timetable_5a}},
      {"FeedAsHtmlIsAWrongParameter",
       "GET",
       "type=lessons&content=html",
       "",
       "HTTP/1.1 903 Wrong parameter",
       "text/html",
       {"Diese Seite gibt es nicht", "Die Daten für Apps gibt es nur als JSON oder XML."},
       {"903 Wrong parameter"}},
      {"OwnCredentials",
       "GET",
       "type=class&name=5a&username=lehrer&password=demo",
       "",
       ok,
       "text/html",
       {timetable_5a, first_lesson_5a},
       {}},
      {"OwnCredentialsPercentEncoded",
       "GET",
       "username=%6Cehrer&password=d%65mo&type=class&name=5a",
       "",
       ok,
       "text/html",
       {timetable_5a},
       {}},
      {"WrongPassword",
       "GET",
       "type=class&name=5a&username=lehrer&password=wrong",
       "",
       "HTTP/1.1 910 FerulanIS Wrong Username/password",
       "text/html",
       {"Login konnte nicht erfolgreich ausgeführt werden. Möglicherweise ist der Benutzername "
        "oder das Kennwort falsch."},
       {timetable_5a}},
      {"PostBodyOverridesTheQuery",
       "POST",
       "type=class",
       "type=room",
       ok,
       "text/html",
       {"<h1>Räume</h1>", "Klassenraum 101"},
       {class_list}},
  };
}

class DemoSchoolTest : public ::testing::Test {
 protected:
  // A single demo school serves every test of the suite: it is created before the first test and
  // deleted after the last. Its processes start only once, and all tests share their state.
  static void SetUpTestSuite() { FSchool = new TDemoSchool(); }
  static void TearDownTestSuite() {
    // Resetting the pointer to null after the delete keeps a stale pointer from staying in the
    // static member.
    delete FSchool;
    FSchool = nullptr;
  }
  // Host() dereferences FSchool, so it may be used only between SetUpTestSuite and
  // TearDownTestSuite.
  static const THostProcess& Host() { return FSchool->Host(); }

  static TDemoSchool* FSchool;
};

TDemoSchool* DemoSchoolTest::FSchool = nullptr;

// The parameterised tests use the same static school as the TEST_F tests of DemoSchoolTest.
class DemoSchoolPageTest : public DemoSchoolTest,
                           public ::testing::WithParamInterface<TPageCase> {};

TEST_P(DemoSchoolPageTest, AnswersAsTheSchoolExpects) {
  const TPageCase& page = GetParam();
  // A POST sends Query in the URL and the form in the body. The PostBodyOverridesTheQuery case
  // expects the body's type to win.
  const THttpAnswer answer =
      page.Method == "POST" ? Call(Host(), "POST", "/ferulan?" + page.Query,
                                   {"Content-Type: application/x-www-form-urlencoded"}, page.Body)
                            : Get(Host(), page.Query);
  EXPECT_EQ(StatusLine(answer), page.StatusLine);
  // Each case stores only the media type; the check appends the charset, which every answer is
  // expected to carry.
  EXPECT_EQ(answer.Header("Content-Type"), page.ContentType + "; charset=utf-8");
  for (const std::string& part : page.Present)
    EXPECT_TRUE(Contains(answer.Body, part)) << "missing: " << part << "\n" << answer.Body;
  for (const std::string& part : page.Absent)
    EXPECT_FALSE(Contains(answer.Body, part)) << "unexpected: " << part << "\n" << answer.Body;
  // JSON answers also get an exact Content-Length check and must parse as JSON; HTML answers are
  // only searched for substrings.
  if (page.ContentType == "application/json") {
    EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.Body.size()));
    EXPECT_TRUE(nlohmann::json::accept(answer.Body)) << answer.Body;
  }
}

// The name generator returns each case's Name, so a failure shows up as, for example,
// Pages/DemoSchoolPageTest.AnswersAsTheSchoolExpects/ClassList.
INSTANTIATE_TEST_SUITE_P(Pages, DemoSchoolPageTest, ::testing::ValuesIn(PageCases()),
                         [](const ::testing::TestParamInfo<TPageCase>& info) {
                           return info.param.Name;
                         });

TEST_F(DemoSchoolTest, CurrentEntityTagGivesNotModifiedWithoutBody) {
  const std::string query = "type=teacher&content=json";
  const THttpAnswer first = Get(Host(), query);
  ASSERT_EQ(first.Status, 200);
  // The tag is read from the JSON body's etag field, not from an HTTP header.
  const std::string tag = nlohmann::json::parse(first.Body).at("etag").get<std::string>();
  ASSERT_FALSE(tag.empty());

  // The tag goes back to the server as the etag query parameter, and the server is expected to
  // answer 304 with no body.
  const THttpAnswer current = Get(Host(), query + "&etag=" + tag);
  EXPECT_EQ(StatusLine(current), "HTTP/1.1 304 Not Modified");
  // Even the empty 304 answer is expected to carry the HTML content type.
  EXPECT_EQ(current.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(current.Body.empty()) << current.Body;

  // A stale tag brings the whole page again, with the same tag as before.
  const THttpAnswer stale = Get(Host(), query + "&etag=0000000000000000");
  EXPECT_EQ(stale.Status, 200);
  // The stale request returns the same tag as the first request, which shows the tag follows the
  // content and not the tag the client sent.
  EXPECT_EQ(nlohmann::json::parse(stale.Body).at("etag").get<std::string>(), tag);
}

TEST_F(DemoSchoolTest, StartTimeNowShowsWhatIsStillToComeToday) {
  // The next school day, so that a weekend run has a daily plan too.
  const int day = SchoolDayFrom(Today() + 1);
  // startdate is an offset from today, so day - Today() is the number of days to the next school
  // day (1 to 3).
  const std::string query =
      "type=daysubsthour&starttime=NOW&startdate=" + std::to_string(day - Today());
  // The clock is read before and after the request. If the minute changes in between, for example
  // 09:59 to 10:00, either heading is accepted.
  const std::string before = FormatDateTime("hh:nn", Now());
  const THttpAnswer answer = Get(Host(), query);
  const std::string after = FormatDateTime("hh:nn", Now());
  ASSERT_EQ(answer.Status, 200);
  const std::string heading = "<div>" + LongDateText(day) + ", ab ";
  EXPECT_TRUE(Contains(answer.Body, heading + before + " Uhr</div>") ||
              Contains(answer.Body, heading + after + " Uhr</div>"))
      << answer.Body;
}

TEST_F(DemoSchoolTest, LargeJsonFeedIsDeflatedWhenTheClientAcceptsIt) {
  const std::string query = "type=lessons&week=all";
  const THttpAnswer plain = Get(Host(), query);
  ASSERT_EQ(plain.Status, 200);
  // Without Accept-Encoding the answer stays uncompressed, even though it is above the threshold.
  EXPECT_FALSE(plain.HasHeader("Content-Encoding"));
  // The body must reach the compression threshold, or the compressed request below would not test
  // compression.
  ASSERT_GE(plain.Body.size(), static_cast<size_t>(kDemoMinSizeForCompression)) << plain.Body;
  const nlohmann::json plain_page = nlohmann::json::parse(plain.Body);

  // The client offers both gzip and deflate; the server is expected to choose deflate.
  const THttpAnswer packed = Get(Host(), query, {"Accept-Encoding: gzip, deflate"});
  ASSERT_EQ(packed.Status, 200);
  EXPECT_EQ(packed.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(packed.Header("Content-Encoding"), "deflate");
  // Content-Length counts the compressed bytes that were actually sent.
  EXPECT_EQ(packed.Header("Content-Length"), std::to_string(packed.Body.size()));
  EXPECT_LT(packed.Body.size(), plain.Body.size());
  // InflateRawWithTrailer throws on bad data, a missing end or a wrong checksum, and gtest reports
  // the exception as a failure of this test.
  const std::string inflated = InflateRawWithTrailer(packed.Body);
  const nlohmann::json packed_page = nlohmann::json::parse(inflated);
  EXPECT_EQ(packed_page.at("kind"), "lessons");
  // Same lessons both ways; only the time of writing may differ.
  EXPECT_EQ(packed_page.at("sections"), plain_page.at("sections"));
  // The etag must match too, which shows it depends on the lessons and not on the encoding.
  EXPECT_EQ(packed_page.at("etag"), plain_page.at("etag"));
}

// --- a planning server that is not there ---------------------------------------------------

TEST(DemoSchoolFailureTest, PlanningServerNotRunningGivesTheNoConnectionPage) {
  TGatewayFolders folders;
  // The configuration points at ClosedLoopbackPort() and no refserver is started, so the
  // infoserver is expected to fail to connect and answer 503.
  PrepareDemoSchool(folders, ClosedLoopbackPort());
  // This test builds its own folders and infoserver instead of using the shared demo school, which
  // stays unchanged.
  THostProcess host(InfoServerOptions());
  const THttpAnswer answer = Get(host, "type=class&name=5a");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 503 Service unavailable");
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Contains(answer.Body, "<h1>Server nicht erreichbar</h1>")) << answer.Body;
  EXPECT_FALSE(Contains(answer.Body, "%MESSAGE%")) << answer.Body;
  // After serving the error page, the infoserver is still expected to stop with exit code 0.
  EXPECT_EQ(host.Stop(), 0);
}

TEST(DemoSchoolFailureTest, PlanningServerStoppedBetweenTwoCalls) {
  TGatewayFolders folders;
  // DemoData has to run before the refserver starts, because its folder is the refserver's --data
  // argument. The port is then passed on to PrepareDemoSchool.
  THostProcess ref_server(RefServerOptions(DemoData(folders)));
  PrepareDemoSchool(folders, ref_server.Port());
  THostProcess host(InfoServerOptions());

  const THttpAnswer before = Get(host, "type=class&name=5a");
  EXPECT_EQ(before.Status, 200);
  EXPECT_TRUE(Contains(before.Body, "<h1>Stundenplan Klasse 5a</h1>"));

  // The test waits for a clean exit and then checks that the port refuses connections, so the
  // second request cannot reach a refserver that is still closing.
  ref_server.Signal(SIGTERM);
  ASSERT_EQ(ref_server.Wait(), 0);
  ASSERT_TRUE(ConnectionRefused("127.0.0.1", ref_server.Port()));

  // The same query that returned 200 before must now return 503; an earlier answer does not keep
  // being served.
  const THttpAnswer after = Get(host, "type=class&name=5a");
  EXPECT_EQ(StatusLine(after), "HTTP/1.1 503 Service unavailable");
  EXPECT_TRUE(Contains(after.Body, "<h1>Server nicht erreichbar</h1>")) << after.Body;
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
