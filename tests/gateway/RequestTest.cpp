// One call through a fake control block: what ReadRequest takes from it,
// how the body is read (the available bytes, then ReadClient in pieces of at
// most 4096 bytes, zero bytes for what never arrives, a bound on what is
// allocated), and the answers a call gets without the central server:
// parameter errors, the login page, the diagnostic pages, and a POST body
// that overrides the query string.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGuid.h"
#include "gateway/FRLInfoServerRequest.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/FakeControlBlock.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

// Drives TFRLInfoServerRequest over a TFakeCall. The fixture puts a login page and a
// parameter-error page into a temporary site folder, each with a marker word and a [%MESSAGE%]
// slot, and gives the options that folder and a fixed file GUID. NewRequest builds a request on
// the call's block. Serve runs ProcessAndRespond and returns the request so its error state can be
// checked afterwards. The request reads nothing until ReadRequest; ReadRequestBody reads the body
// on its own, and ProcessAndRespond does both before writing a header write and a body write,
// which StatusLine and Body split apart. kBodyCap, 16 MiB, is the most body the request reads,
// whatever size is announced.
constexpr size_t kBodyCap = 16 * 1024 * 1024;

// A body whose every byte depends on its position, so that a piece read to
// the wrong place shows.
std::string PatternBody(size_t size) {
  // Filled in place, so the whole body is allocated once.
  std::string body(size, ' ');
  // The i / 26 term keeps position i and i + 26 apart: i = 0 gives 'a', but i = 26 gives (182 + 1)
  // % 26 = 1, which is 'b', where 182 % 26 alone would repeat 'a'.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return body;
}

// The page texts put in for "%MESSAGE%" may have their quotes written as
// entities; this reads them back.
std::string WithPlainQuotes(std::string text) {
  // All three spellings of the quote entity are accepted, so the tests do not depend on which one
  // the page escaping uses.
  for (const std::string entity : {"&quot;", "&#34;", "&#x22;"}) {
    // Searching again from the start after each replacement always ends, because the inserted
    // quote contains no '&'.
    for (size_t pos; (pos = text.find(entity)) != std::string::npos;) {
      text.replace(pos, entity.size(), "\"");
    }
  }
  return text;
}

class RequestTest : public testing::Test {
 protected:
  RequestTest() {
    // Built as a mutable object and stored as shared_ptr<const>, so the tests cannot change the
    // options after construction.
    auto options = std::make_shared<TFRLInfoServerOptions>(false);
    options->SetSitesPath(FSite.Path().string());
    // The diagnostic page shows this GUID, checked in
    // DebugHelloAndErrorAnswerWithTheDiagnosticPage.
    options->SetFileID(*TGUID::Parse("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
    FOptions = options;
    // The marker words show which page was sent, and the brackets show what replaced %MESSAGE%, or
    // that it stayed.
    WriteFileText(FSite.File("login.html"), "<html><body>LOGIN-PAGE [%MESSAGE%]</body></html>");
    WriteFileText(FSite.File("CallParameterError.html"),
                  "<html><body>PARAMETER-PAGE [%MESSAGE%]</body></html>");
  }

  std::unique_ptr<TFRLInfoServerRequest> NewRequest(TFakeCall& call) {
    // The block is local here, yet tests later change callbacks through request->ECB() and read
    // from them, so the request works on a block it holds itself.
    EXTENSION_CONTROL_BLOCK block = call.Block();
    return std::make_unique<TFRLInfoServerRequest>(block, FOptions);
  }

  // The whole call; returns the request for its state afterwards.
  std::unique_ptr<TFRLInfoServerRequest> Serve(TFakeCall& call) {
    std::unique_ptr<TFRLInfoServerRequest> request = NewRequest(call);
    // Every call served in these tests returns success, including the ones answered with a
    // parameter-error page.
    EXPECT_EQ(request->ProcessAndRespond(), HSE_STATUS_SUCCESS);
    return request;
  }

  static std::string StatusLine(const TFakeCall& call) {
    // The status line is the first write up to its first CRLF; when nothing was written, the text
    // says so in the failure message.
    if (call.Writes.empty()) return "(nothing written)";
    const std::string& head = call.Writes.front().Bytes;
    return head.substr(0, head.find("\r\n"));
  }

  static std::string Body(const TFakeCall& call) {
    // The body is the second write; with fewer than two writes it is empty.
    return call.Writes.size() < 2 ? std::string() : call.Writes[1].Bytes;
  }

  TGatewayFolders FFolders;
  TTempFolder FSite;
  std::shared_ptr<const TFRLInfoServerOptions> FOptions;
};

// --- reading the control block ---------------------------------------------------

TEST_F(RequestTest, NothingIsReadBeforeReadRequest) {
  // The query string is set on the call, yet construction alone leaves every field at its empty
  // value: no query, no path, time 0 and no remote host.
  TFakeCall call;
  call.QueryString = "TYPE=class";
  const auto request = NewRequest(call);
  EXPECT_EQ(request->ErrorType(), ieNoError);
  EXPECT_EQ(request->ErrorMsg(), "");
  EXPECT_EQ(request->QueryString(), "");
  EXPECT_EQ(request->VirtualPath(), "");
  EXPECT_DOUBLE_EQ(request->DateTime(), 0);
  EXPECT_EQ(request->RemoteHost(), nullptr);
}

TEST_F(RequestTest, ReadRequestFillsTheCallsFields) {
  TFakeCall call;
  // The query string is kept as sent, with its percent escape undecoded.
  call.QueryString = "TYPE=class&NAME=5a%20b";
  call.Variables["SCRIPT_NAME"] = "/ferulan/ferulanIS.dll";
  call.Variables["REMOTE_ADDR"] = "203.0.113.9";
  call.Variables["HTTP_USER_AGENT"] = "Mozilla/5.0 (Windows NT 10.0) Firefox/121.0";
  const auto request = NewRequest(call);
  // The two timestamps bracket ReadRequest, so DateTime must be taken during that call.
  const TDateTime before = Now();
  request->ReadRequest();
  const TDateTime after = Now();
  EXPECT_EQ(request->QueryString(), "TYPE=class&NAME=5a%20b");
  EXPECT_EQ(request->VirtualPath(), "/ferulan/ferulanIS.dll");
  EXPECT_EQ(request->RequestMethod(), rmGet);
  EXPECT_GE(request->DateTime(), before);
  EXPECT_LE(request->DateTime(), after);
  // ASSERT stops the test here, so the lines below never dereference a null host.
  ASSERT_NE(request->RemoteHost(), nullptr);
  EXPECT_EQ(request->RemoteHost()->IPAddress(), "203.0.113.9");
  EXPECT_EQ(request->RemoteHost()->Browser(), rbFireFox);
  EXPECT_EQ(request->RemoteHost()->OperatingSystem(), rosWindows);
}

TEST_F(RequestTest, MethodIsComparedExactly) {
  // The method is compared byte for byte: lower or mixed case, a trailing space and an empty
  // method all give rmOther.
  const std::pair<const char*, TFRLInfoServerRequestMethod> cases[] = {
      {"GET", rmGet},    {"POST", rmPost}, {"get", rmOther},  {"Post", rmOther},
      {"HEAD", rmOther}, {"PUT", rmOther}, {"GET ", rmOther}, {"", rmOther}};
  for (const auto& [method, expected] : cases) {
    SCOPED_TRACE(method);
    TFakeCall call;
    call.Method = method;
    const auto request = NewRequest(call);
    request->ReadRequest();
    EXPECT_EQ(request->RequestMethod(), expected);
  }
}

TEST_F(RequestTest, QueryStringWithInvalidUtf8GetsReplacementCharacters) {
  TFakeCall call;
  // A lone invalid byte before a valid two-byte sequence is replaced while the sequence is kept,
  // and a lead byte cut off at the end of the string is replaced too.
  call.QueryString = "NAME=\xFF\xC3\xBC&TEAM=\xC3";
  const auto request = NewRequest(call);
  request->ReadRequest();
  EXPECT_EQ(request->QueryString(), "NAME=\xEF\xBF\xBD\xC3\xBC&TEAM=\xEF\xBF\xBD");
}

// --- reading the body --------------------------------------------------------------

struct TBodyCase {
  const char* What;
  size_t BodySize;     // bytes the client really sends
  int64_t Available;   // of them in the control block
  int64_t TotalBytes;  // announced; -1: BodySize
  // Sizes asked of ReadClient, in order; empty when it is never called.
  std::vector<uint32_t> ReadSizes;
  size_t ZeroTail;  // zero bytes after the body
};

// Worked rows: 10000 bytes with 2000 in the block leaves 8000, asked for as 4096 and then 3904.
// With 5000 announced, 1000 in the block and only 3000 sent, 4000 is asked for and 2000 arrives;
// the remaining 2000 is asked for once more, nothing comes, and those bytes stay zero. An
// announced total of zero gives an empty body and no read at all, even with 50 bytes in the block.
TEST_F(RequestTest, BodyIsReadFromTheBlockThenInPiecesOfAtMost4096) {
  const TBodyCase cases[] = {
      {"10000 bytes, 2000 in the block", 10000, 2000, -1, {4096, 3904}, 0},
      {"all in the block", 5000, 5000, -1, {}, 0},
      {"none in the block", 100, 0, -1, {100}, 0},
      {"exactly one piece", 4096 + 10, 10, -1, {4096}, 0},
      {"shorter than announced", 3000, 1000, 5000, {4000, 2000}, 2000},
      {"nothing arrives", 0, 0, 3, {3}, 3},
      {"total zero", 50, 50, 0, {}, 0},
  };
  for (const TBodyCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeCall call;
    call.Method = "POST";
    call.Body = PatternBody(c.BodySize);
    call.Available = c.Available;
    call.TotalBytes = c.TotalBytes;
    const auto request = NewRequest(call);
    const std::string text = request->ReadRequestBody();
    EXPECT_EQ(call.ReadSizes, c.ReadSizes);
    // A total of zero expects nothing. Otherwise the expected result is the bytes the client
    // really sent, followed by zeros up to the announced size.
    const std::string expected =
        c.TotalBytes == 0 ? std::string() : call.Body + std::string(c.ZeroTail, '\0');
    EXPECT_EQ(text.size(), expected.size());
    // EXPECT_TRUE avoids printing bodies of thousands of bytes on failure; the size check above
    // shows how far they differ.
    EXPECT_TRUE(text == expected) << "the body's bytes differ";
  }
}

// The announced size defaults to the body's 3000 bytes: the 1000 from the block are kept, and the
// 2000 that ReadClient fails to deliver stay zero.
TEST_F(RequestTest, FailingReadClientLeavesZeroBytes) {
  TFakeCall call;
  call.Body = PatternBody(3000);
  call.Available = 1000;
  const auto request = NewRequest(call);
  request->ECB().ReadClient = [](HCONN, void*, uint32_t*) -> HSE_BOOL { return 0; };
  EXPECT_EQ(request->ReadRequestBody(), call.Body.substr(0, 1000) + std::string(2000, '\0'));
}

// A host claiming more bytes than it was asked for cannot move the reading
// past the buffer.
TEST_F(RequestTest, ReadClientReportingTooMuchIsHeldToTheRequest) {
  TFakeCall call;
  call.Body = "abc";
  call.TotalBytes = 10000;
  const auto request = NewRequest(call);
  request->ECB().ReadClient = [](HCONN, void* buffer, uint32_t* size) -> HSE_BOOL {
    static_cast<char*>(buffer)[0] = 'x';
    *size += 1000;
    return 1;
  };
  const std::string text = request->ReadRequestBody();
  ASSERT_EQ(text.size(), 10000u);
  EXPECT_EQ(text.substr(0, 4), "abcx");
  EXPECT_EQ(text[3 + 4096], 'x');
  EXPECT_EQ(text[3 + 4096 + 4096], 'x');
}

TEST_F(RequestTest, AnnouncedBodyBeyondTheCapIsReadUpToTheCap) {
  TFakeCall call;
  call.Body = PatternBody(kBodyCap + 5000);
  call.Available = 1000;
  // About four thousand million bytes are announced, but only kBodyCap bytes are allocated and
  // read.
  call.TotalBytes = 0xFFFFFFFFLL;
  const auto request = NewRequest(call);
  const std::string text = request->ReadRequestBody();
  ASSERT_EQ(text.size(), kBodyCap);
  EXPECT_TRUE(text == call.Body.substr(0, kBodyCap));
  // 1000 bytes come from the block, so ReadClient is asked for exactly the rest of the cap, in
  // pieces of at most 4096.
  EXPECT_EQ(std::accumulate(call.ReadSizes.begin(), call.ReadSizes.end(), size_t{0}),
            kBodyCap - 1000);
  for (const uint32_t size : call.ReadSizes) ASSERT_LE(size, 4096u);
}

// Each byte that does not belong to a valid sequence is replaced on its own.
TEST_F(RequestTest, BodyWithInvalidUtf8GetsReplacementCharacters) {
  TFakeCall call;
  call.Body = "NAME=\xC3(\xE2\x82&TEAM=\xC3\xA4";
  const auto request = NewRequest(call);
  // The lead byte before '(' is replaced on its own and '(' is kept. The two bytes of the cut-off
  // three-byte sequence give two replacement sequences, and the valid pair after TEAM= stays.
  EXPECT_EQ(request->ReadRequestBody(), "NAME=\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD&TEAM=\xC3\xA4");
}

// --- answers without the central server ------------------------------------------------

TEST_F(RequestTest, UnknownKeywordsAnswerWithTheParameterErrorPage) {
  // Both unknown values are reported, joined by " / ", and DEBUG=error in the same call does not
  // bring up the diagnostic page. The status is 920, yet ErrorType stays ieNoError.
  TFakeCall call;
  call.QueryString = "TYPE=foo&DETAIL=bar&DEBUG=error";
  const auto request = Serve(call);
  EXPECT_EQ(StatusLine(call), "HTTP/1.1 920 FerulanIS Wrong parameters");
  ASSERT_EQ(call.Writes.size(), 2u);
  // The header block is written synchronously, with the UTF-8 HTML content type.
  EXPECT_EQ(call.Writes[0].Flags, HSE_IO_SYNC);
  EXPECT_TRUE(Contains(call.Writes[0].Bytes, "Content-Type: text/html; charset=utf-8\r\n"));
  EXPECT_EQ(WithPlainQuotes(Body(call)),
            "<html><body>PARAMETER-PAGE [\"foo\" wrong parameter / \"bar\" wrong "
            "parameter]</body></html>");
  EXPECT_EQ(request->ErrorType(), ieNoError);
}

TEST_F(RequestTest, LoginAndWhatsNewAnswerWithTheLoginPage) {
  // LOGIN is recognised in either case and as a later keyword, and TYPE=whatsnew is answered with
  // the same login page.
  for (const char* query : {"LOGIN", "TYPE=class&login", "TYPE=whatsnew"}) {
    SCOPED_TRACE(query);
    TFakeCall call;
    call.QueryString = query;
    const auto request = Serve(call);
    EXPECT_EQ(StatusLine(call), "HTTP/1.1 200 OK");
    // With no error yet, the placeholder has nothing to take.
    EXPECT_EQ(Body(call), "<html><body>LOGIN-PAGE [%MESSAGE%]</body></html>");
    EXPECT_EQ(request->ErrorType(), ieNoError);
  }
}

TEST_F(RequestTest, DebugHelloAndErrorAnswerWithTheDiagnosticPage) {
  // Both the DEBUG key and its value are matched in any case. DEBUG=error sets ieOther but leaves
  // ErrorMsg empty and still answers 200 with the diagnostic page, and LOGIN does not take
  // precedence over it.
  const std::pair<const char*, TFRLInfoServerInterfaceErrorType> cases[] = {
      {"DEBUG=hello", ieNoError},
      {"debug=HELLO", ieNoError},
      {"DEBUG=error", ieOther},
      {"LOGIN&DEBUG=Error", ieOther}};
  for (const auto& [query, error_type] : cases) {
    SCOPED_TRACE(query);
    TFakeCall call;
    call.QueryString = std::string(query) + "&TYPE=class&NAME=5a&USERNAME=anna,bert";
    const auto request = Serve(call);
    EXPECT_EQ(StatusLine(call), "HTTP/1.1 200 OK");
    const std::string body = Body(call);
    EXPECT_TRUE(Contains(body, "<h1>Ferulan INFOSERVER</h1>")) << body;
    EXPECT_TRUE(Contains(body, "Request-Typ: rtContent <br>")) << body;
    EXPECT_TRUE(Contains(body, "Content-Typ: ctClass <br>")) << body;
    EXPECT_TRUE(Contains(body, "Identifier: 5a <br>")) << body;
    // Only the first of the comma-separated user names is shown.
    EXPECT_TRUE(Contains(body, "Username: anna <br>")) << body;
    EXPECT_TRUE(Contains(body, "GUID: {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0} <br>")) << body;
    EXPECT_EQ(request->ErrorType(), error_type);
    EXPECT_EQ(request->ErrorMsg(), "");
  }
}

TEST_F(RequestTest, StartTimeGivesTheStartDateItsTimeOfDay) {
  // STARTTIME without seconds is shown with ":00", its place in the query relative to STARTDATE
  // does not matter, and a STARTDATE alone is shown without a time.
  const std::pair<const char*, const char*> cases[] = {
      {"STARTDATE=24.12.2026", "StartDate: 24.12.2026 <br>"},
      {"STARTDATE=24.12.2026&STARTTIME=08:15", "StartDate: 24.12.2026 08:15:00 <br>"},
      {"STARTTIME=18:05:09&STARTDATE=01.02.2027", "StartDate: 01.02.2027 18:05:09 <br>"},
  };
  for (const auto& [query, shown] : cases) {
    SCOPED_TRACE(query);
    TFakeCall call;
    call.QueryString = std::string(query) + "&DEBUG=hello";
    Serve(call);
    EXPECT_TRUE(Contains(Body(call), shown)) << Body(call);
  }
}

// The body sets TYPE and NAME, replacing the query's values, while DEBUG=hello, which the body
// does not repeat, still brings up the diagnostic page.
TEST_F(RequestTest, PostBodyOverridesTheQueryString) {
  TFakeCall call;
  call.Method = "POST";
  call.QueryString = "TYPE=class&NAME=5a&DEBUG=hello";
  call.Body = "TYPE=room&NAME=r1";
  call.Available = 4;
  Serve(call);
  const std::string body = Body(call);
  EXPECT_TRUE(Contains(body, "Content-Typ: ctRoom <br>")) << body;
  EXPECT_TRUE(Contains(body, "Identifier: r1 <br>")) << body;
  // The 17-byte body has 4 bytes in the block, so the remaining 13 are read in one piece.
  EXPECT_EQ(call.ReadSizes, std::vector<uint32_t>{13});
}

TEST_F(RequestTest, ParameterErrorInThePostBodyAnswersWithTheErrorPage) {
  TFakeCall call;
  call.Method = "POST";
  call.QueryString = "TYPE=class";
  call.Body = "TYPE=nonsense";
  Serve(call);
  EXPECT_EQ(StatusLine(call), "HTTP/1.1 920 FerulanIS Wrong parameters");
  // Only the body's TYPE is reported, so the query's valid TYPE=class was replaced rather than
  // checked alongside it.
  EXPECT_TRUE(Contains(WithPlainQuotes(Body(call)), "[\"nonsense\" wrong parameter]"));
}

TEST_F(RequestTest, BodyOfAnythingButPostIsNotRead) {
  // Lower-case "post" counts as rmOther, like GET and PUT: ReadClient is never called, and the
  // query's TYPE=class stays.
  for (const char* method : {"GET", "post", "PUT"}) {
    SCOPED_TRACE(method);
    TFakeCall call;
    call.Method = method;
    call.QueryString = "TYPE=class&DEBUG=hello";
    call.Body = "TYPE=room";
    call.Available = 0;
    Serve(call);
    EXPECT_TRUE(call.ReadSizes.empty());
    EXPECT_TRUE(Contains(Body(call), "Content-Typ: ctClass <br>")) << Body(call);
  }
}

}  // namespace
