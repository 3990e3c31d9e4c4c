// ferulan-infoserver as a program: started on a free loopback port with the
// test extension, spoken to over real HTTP, and stopped with SIGTERM.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "host/HostProcess.h"
#include "host/HostProgramFixture.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"
#include "version/FerulanVersion.h"

namespace {

// --- what the extension sees ---------------------------------------------------

TEST_F(HostProgram, ExtensionSeesTheRequestThroughItsVariables) {
  StartHost();
  // The request carries a three-byte body "u=1" and four headers; every expected value below
  // follows from it, e.g. total, available and CONTENT_LENGTH are all 3 because the body is three
  // bytes long.
  const THttpAnswer answer =
      Call(HttpRequest("POST", "/ferulan/info.dll?echo&school=demo",
                       {"User-Agent: HostTest/2", "X-Test-Header: some value",
                        "Accept-Language: de", "Content-Type: text/plain"},
                       "u=1"));
  ASSERT_EQ(answer.Status, 200);
  const auto fields = EchoFields(answer.Body);
  // Headers reach the extension as HTTP_ names in upper case with dashes turned to underscores, so
  // "X-Test-Header" becomes HTTP_X_TEST_HEADER. QUERY_STRING is the text after '?'. A variable the
  // host does not know is echoed as "(unknown)". SERVER_PORT must equal the port the host was
  // actually started on.
  const std::map<std::string, std::string> expected = {
      {"method", "POST"},
      {"query", "echo&school=demo"},
      {"total", "3"},
      {"available", "3"},
      {"SCRIPT_NAME", "/ferulan/info.dll"},
      {"REQUEST_METHOD", "POST"},
      {"QUERY_STRING", "echo&school=demo"},
      {"REMOTE_ADDR", "127.0.0.1"},
      {"SERVER_NAME", "127.0.0.1"},
      {"SERVER_PORT", std::to_string(FHost->Port())},
      {"CONTENT_TYPE", "text/plain"},
      {"CONTENT_LENGTH", "3"},
      {"HTTP_USER_AGENT", "HostTest/2"},
      {"HTTP_X_TEST_HEADER", "some value"},
      {"HTTP_ACCEPT_LANGUAGE", "de"},
      {"NO_SUCH_VARIABLE", "(unknown)"},
      {"body", "u=1"}};
  // ASSERT_NE ends the test at the first missing field, and the streamed name shows which one it
  // was; a field that is present but differs is only reported, so the loop goes on.
  for (const auto& [name, value] : expected) {
    const auto found = fields.find(name);
    ASSERT_NE(found, fields.end()) << name;
    EXPECT_EQ(found->second, value) << name;
  }
  // The client's own port is picked by the system when it connects, so it cannot be listed above;
  // only its presence and a positive value are checked.
  ASSERT_TRUE(fields.count("REMOTE_PORT"));
  EXPECT_GT(std::stoi(fields.at("REMOTE_PORT")), 0);
}

TEST_F(HostProgram, QueryIsEmptyWithoutQuestionMark) {
  StartHost();
  // A target with no '?' has an empty query, which the extension answers with "unknown command"
  // rather than an error status.
  const THttpAnswer answer = Call(HttpRequest("GET", "/only/a/path"));
  ASSERT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "unknown command");
  // The trailing space matters: the record line is "call GET " followed by an empty query.
  EXPECT_TRUE(Recorded("call GET "));
}

// Arguments go to StartHost, ForwardedFor is the X-Forwarded-For value sent, and Expected is the
// REMOTE_ADDR the extension must then see.
struct TProxyCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string ForwardedFor;
  std::string Expected;
};

class HostProgramProxy : public HostProgram, public testing::WithParamInterface<TProxyCase> {};

TEST_P(HostProgramProxy, RemoteAddressFollowsOnlyTheTrustedProxy) {
  // Each case starts its own host, because the trusted-proxy setting is given on the command line.
  StartHost(GetParam().Arguments);
  const THttpAnswer answer =
      Call(HttpRequest("GET", "/?echo", {"X-Forwarded-For: " + GetParam().ForwardedFor}));
  ASSERT_EQ(answer.Status, 200);
  EXPECT_EQ(EchoFields(answer.Body)["REMOTE_ADDR"], GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostProgramProxy,
    testing::Values(TProxyCase{"NoTrustedProxy", {}, "203.0.113.5", "127.0.0.1"},
                    TProxyCase{"PeerIsTheProxy",
                               {"--trusted-proxy", "127.0.0.1"},
                               "10.1.1.1, 203.0.113.5",
                               "203.0.113.5"},
                    TProxyCase{"PeerIsAnotherAddress",
                               {"--trusted-proxy", "127.0.0.2"},
                               "203.0.113.5",
                               "127.0.0.1"}),
    [](const testing::TestParamInfo<TProxyCase>& info) { return std::string(info.param.Name); });

// --- request bodies ------------------------------------------------------------

struct TBodyCase {
  // Name also names the generated test, through the lambda at the end of the instantiation.
  const char* Name;
  // Length is in bytes. The chunked split below needs at least 61000 bytes, since substr throws
  // std::out_of_range when its start lies past the end.
  size_t Length;
  // Chosen per case: true sends the body with chunked transfer encoding, false sends it with a
  // Content-Length header.
  bool Chunked;
};

class HostProgramBody : public HostProgram, public testing::WithParamInterface<TBodyCase> {};

TEST_P(HostProgramBody, ArrivesInTheBlockAndThroughReadClient) {
  StartHost();
  const std::string body = PatternText(GetParam().Length);
  std::string request;
  if (GetParam().Chunked) {
    // The body goes out as three chunks cut at 1000 and 61000. For 100 KiB (102400 bytes) that
    // gives 1000, 60000 and 41400 bytes; for 62000 bytes it gives 1000, 60000 and 1000.
    request =
        HttpRequest("POST", "/?echo", {"Transfer-Encoding: chunked"},
                    Chunked({body.substr(0, 1000), body.substr(1000, 60000), body.substr(61000)}));
  } else {
    request = HttpRequest("POST", "/?echo", {}, body);
  }
  const THttpAnswer answer = Call(request);
  ASSERT_EQ(answer.Status, 200);
  auto fields = EchoFields(answer.Body);
  // "total" must be the whole decoded body, whichever way it was sent.
  EXPECT_EQ(fields["total"], std::to_string(body.size()));
  // "available" is capped at 48 KiB, i.e. 49152 bytes. Every case here is larger than that: 102400
  // gives 49152, and so does 62000.
  EXPECT_EQ(fields["available"], std::to_string(std::min<size_t>(body.size(), 48 * 1024)));
  // Even for a chunked request, which has no Content-Length header, CONTENT_LENGTH must report the
  // decoded length.
  EXPECT_EQ(fields["CONTENT_LENGTH"], std::to_string(body.size()));
  // Using == inside EXPECT_TRUE keeps a failure from printing two bodies of up to 100 KiB.
  EXPECT_TRUE(fields["body"] == body) << "the body differs";
}

INSTANTIATE_TEST_SUITE_P(Bodies, HostProgramBody,
                         testing::Values(TBodyCase{"Plain100KiB", 100 * 1024, false},
                                         TBodyCase{"Chunked100KiB", 100 * 1024, true},
                                         TBodyCase{"ChunkedSmall", 62000, true}),
                         [](const testing::TestParamInfo<TBodyCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(HostProgram, ExpectContinueGetsTheGoAhead) {
  StartHost();
  auto client = Connect();
  // The head announces five bytes but no body is sent yet. The host must answer with the interim
  // 100 before the client sends anything more.
  client->Send(HttpRequest("POST", "/?echo", {"Expect: 100-continue", "Content-Length: 5"}));
  const THttpAnswer go_ahead = client->ReadAnswer();
  EXPECT_EQ(go_ahead.Status, 100);
  // "hello" is exactly the five bytes announced by Content-Length.
  client->Send("hello");
  const THttpAnswer answer = client->ReadAnswer();
  ASSERT_EQ(answer.Status, 200);
  EXPECT_EQ(EchoFields(answer.Body)["body"], "hello");
}

struct TTooLargeCase {
  const char* Name;
  // Request holds the raw bytes sent on a single connection.
  std::string Request;
};

class HostProgramTooLarge : public HostProgram,
                            public testing::WithParamInterface<TTooLargeCase> {};

TEST_P(HostProgramTooLarge, Is413WithoutCallingTheExtension) {
  // A limit of 1000 bytes; each case below exceeds it by some different route.
  StartHost({"--max-body", "1000"});
  auto client = Connect();
  client->Send(GetParam().Request);
  const THttpAnswer answer = client->ReadAnswer();
  EXPECT_EQ(answer.Status, 413);
  // After a 413 the host closes the connection, so the case's leftover bytes are never read as a
  // new request.
  EXPECT_TRUE(client->ServerCloses());
  // A body at the limit still gets through.
  const THttpAnswer fitting = Call(HttpRequest("POST", "/?echo", {}, std::string(1000, 'b')));
  EXPECT_EQ(fitting.Status, 200);
  const std::vector<std::string> record = Record();
  // Only the fitting request may leave a "call " line. The refused one must have been stopped
  // before the extension was called.
  EXPECT_EQ(std::count_if(record.begin(), record.end(),
                          [](const std::string& line) { return line.starts_with("call "); }),
            1);
}

// AnnouncedLength is a single byte over the limit (1001). AnnouncedWithoutBody is refused on its
// Content-Length of 5000000 alone, with no body sent. ChunkedBeyondTheLimit has chunks of 600
// bytes each, but they add up to 1200, so the sum is what is checked. AnnouncedWithContinue must
// get the 413 in place of the 100 go-ahead.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostProgramTooLarge,
    testing::Values(
        TTooLargeCase{"AnnouncedLength", HttpRequest("POST", "/?echo", {}, std::string(1001, 'x'))},
        TTooLargeCase{"AnnouncedWithoutBody",
                      HttpRequest("POST", "/?echo", {"Content-Length: 5000000"})},
        TTooLargeCase{"ChunkedBeyondTheLimit",
                      HttpRequest("POST", "/?echo", {"Transfer-Encoding: chunked"},
                                  Chunked({std::string(600, 'x'), std::string(600, 'y')}))},
        TTooLargeCase{
            "AnnouncedWithContinue",
            HttpRequest("POST", "/?echo", {"Expect: 100-continue", "Content-Length: 1001"})}),
    [](const testing::TestParamInfo<TTooLargeCase>& info) { return std::string(info.param.Name); });

TEST_F(HostProgram, BodyCutShortByTheClientCallsNothing) {
  StartHost();
  {
    auto client = Connect();
    // Content-Length promises 1000 bytes, but only the ten bytes of "only ten b" follow.
    client->Send(HttpRequest("POST", "/?echo", {"Content-Length: 1000"}) + "only ten b");
    // Ending the sending side tells the host that no more body is coming, so the host closes the
    // connection instead of waiting for the rest.
    client->ShutdownSending();
    EXPECT_TRUE(client->ServerCloses());
  }
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  // The host is stopped before the record is checked, so the record is read after the process has
  // ended.
  EXPECT_EQ(FHost->Stop(), 0);
  EXPECT_FALSE(Recorded("call POST echo"));
  EXPECT_TRUE(Recorded("call GET echo"));
}

// --- how answers end -----------------------------------------------------------

TEST_F(HostProgram, AnswersWithLengthKeepTheConnection) {
  StartHost();
  auto client = Connect();
  // Three requests go over one connection, one after the other, each waiting for the answer to the
  // one before.
  client->Send(HttpRequest("GET", "/?echo&first"));
  const THttpAnswer first = client->ReadAnswer();
  client->Send(HttpRequest("GET", "/?big=300000"));
  const THttpAnswer second = client->ReadAnswer();
  client->Send(HttpRequest("GET", "/?echo&third"));
  const THttpAnswer third = client->ReadAnswer();
  EXPECT_EQ(EchoFields(first.Body)["query"], "echo&first");
  // The first answer is expected to end by its announced length, not by the connection closing.
  EXPECT_FALSE(first.EndedByClose);
  ASSERT_EQ(second.Body.size(), 300000u);
  for (size_t i = 0; i < second.Body.size(); ++i) {
    // The big answer follows the pattern 'a' + i % 26, so byte 26 is 'a' again and byte 27 is 'b'.
    // ASSERT stops at the first wrong byte instead of reporting thousands.
    ASSERT_EQ(second.Body[i], static_cast<char>('a' + i % 26)) << "at " << i;
  }
  EXPECT_EQ(EchoFields(third.Body)["query"], "echo&third");
  // Both went through the same connection: the port seen by the extension is the same.
  EXPECT_EQ(EchoFields(first.Body)["REMOTE_PORT"], EchoFields(third.Body)["REMOTE_PORT"]);
}

// The extension answers HEAD like GET; the client gets the head with the
// GET's length and no body, and the connection carries the next request.
TEST_F(HostProgram, HeadGetsTheHeadOnlyAndTheConnectionCarriesTheNextRequest) {
  StartHost();
  auto client = Connect();
  // The HEAD request and the GET sit together in one send, so the host must find where the first
  // request ends without any body following the HEAD.
  client->Send(HttpRequest("HEAD", "/?big=3000") + HttpRequest("GET", "/?echo&after"));
  // ReadAnswer is given true only for this HEAD answer, where the 3000 announced bytes never
  // follow the head.
  const THttpAnswer head = client->ReadAnswer(true);
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "3000");
  EXPECT_EQ(head.Body, "");
  const THttpAnswer next = client->ReadAnswer();
  EXPECT_EQ(next.Status, 200);
  EXPECT_EQ(EchoFields(next.Body)["query"], "echo&after");
}

TEST_F(HostProgram, PipelinedRequestsAreAnsweredInOrder) {
  StartHost();
  auto client = Connect();
  // All three requests arrive together in one send and are answered in the order they were sent.
  client->Send(HttpRequest("GET", "/?echo&one") + HttpRequest("GET", "/?echo&two") +
               HttpRequest("GET", "/?echo&three"));
  for (const char* query : {"echo&one", "echo&two", "echo&three"}) {
    EXPECT_EQ(EchoFields(client->ReadAnswer().Body)["query"], query);
  }
}

// A long head first makes the host read in large pieces, so that each read
// brings on hundreds of the short requests behind it.
TEST_F(HostProgram, ALargePipelinedBurstIsAnsweredInOrder) {
  StartHost();
  constexpr int kRequests = 3000;
  // The pad header is 15000 bytes long.
  std::string burst = HttpRequest("GET", "/?echo&long", {"X-Pad: " + std::string(15000, 'p')});
  for (int i = 0; i < kRequests; ++i) {
    // Each short request is 25 to 28 bytes long: the query number has one to four digits, and
    // there is no Host header.
    burst += "GET /?echo&" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
  }
  auto client = Connect();
  client->Send(burst);
  ASSERT_EQ(EchoFields(client->ReadAnswer().Body)["query"], "echo&long");
  for (int i = 0; i < kRequests; ++i) {
    // ASSERT ends the test at the first answer out of order, instead of reporting the rest of the
    // 3000.
    ASSERT_EQ(EchoFields(client->ReadAnswer().Body)["query"], "echo&" + std::to_string(i));
  }
}

TEST_F(HostProgram, ClientAskingToCloseIsClosed) {
  StartHost();
  // An HTTP/1.1 request with "Connection: close", an HTTP/1.0 request with no Connection header,
  // and an HTTP/1.0 request that asks for keep-alive; all three must be closed after the answer.
  const std::string requests[] = {
      HttpRequest("GET", "/?echo", {"Connection: close"}),
      "GET /?echo HTTP/1.0\r\n\r\n",
      "GET /?echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
  };
  for (const std::string& request : requests) {
    // SCOPED_TRACE adds the request text to any failure inside this pass of the loop.
    SCOPED_TRACE(request);
    auto client = Connect();
    client->Send(request);
    EXPECT_EQ(client->ReadAnswer().Status, 200);
    EXPECT_TRUE(client->ServerCloses());
  }
}

TEST_F(HostProgram, AnswerWithoutLengthIsChunkedAndKeepsAnHttp11Connection) {
  StartHost();
  auto client = Connect();
  // The noclose command writes its answer without a length.
  client->Send(HttpRequest("GET", "/?noclose"));
  const THttpAnswer first = client->ReadAnswer();
  // The host wraps the answer in chunked encoding. 18 in hex is 24, the length of "written until
  // the close\n", and a zero-length chunk ends the answer.
  EXPECT_EQ(first.Raw,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
            "18\r\nwritten until the close\n\r\n0\r\n\r\n");
  EXPECT_EQ(first.Body, "written until the close\n");
  // Since the chunked end marks where the answer stops, the connection stays open and the next
  // request is answered.
  EXPECT_FALSE(first.EndedByClose);
  client->Send(HttpRequest("GET", "/?echo&second"));
  EXPECT_EQ(EchoFields(client->ReadAnswer().Body)["query"], "echo&second");
}

// An HTTP/1.0 client gets the answer as written, ended by the close; a
// request sent behind it is not answered.
TEST_F(HostProgram, AnswerWithoutLengthEndsAnHttp10Connection) {
  StartHost();
  auto client = Connect();
  // This HTTP/1.0 request asks for keep-alive and has an echo request right behind it.
  client->Send("GET /?noclose HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" +
               HttpRequest("GET", "/?echo"));
  // HTTP/1.0 gets no chunked encoding: the head has no length and no Transfer-Encoding, and only
  // the close marks the end of the body.
  EXPECT_EQ(client->ReadUntilClose(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nwritten until the close\n");
  // The echo request behind the first one never reaches the extension.
  EXPECT_FALSE(Recorded("call GET echo"));
}

struct TClosingCase {
  const char* Name;
  std::string Query;
  // Expected holds either the whole answer or only its start, as WholeAnswer says.
  std::string Expected;  // every byte the client receives, or their start
  // true compares every byte received; false only checks the start, and checks that no echo answer
  // follows.
  bool WholeAnswer;
};

class HostProgramClosing : public HostProgram, public testing::WithParamInterface<TClosingCase> {};

// A second request is sent right behind the first; it must not be answered.
TEST_P(HostProgramClosing, AnswerEndsWithTheConnection) {
  StartHost();
  auto client = Connect();
  // The echo request is sent right behind the first one.
  client->Send(HttpRequest("GET", "/?" + GetParam().Query) + HttpRequest("GET", "/?echo"));
  const std::string received = client->ReadUntilClose();
  if (GetParam().WholeAnswer) {
    EXPECT_EQ(received, GetParam().Expected);
  } else {
    EXPECT_TRUE(received.starts_with(GetParam().Expected)) << received;
    // The text "method=GET" is looked for as a sign that the echo request behind was answered
    // after all.
    EXPECT_EQ(received.find("method=GET"), std::string::npos) << received;
  }
  EXPECT_FALSE(Recorded("call GET echo"));
}

// ShorterThanAnnounced announces 10 bytes but writes only 5, and the close ends it.
// StatusErrorAfterWriting keeps the head and the 7 bytes of "partial" already sent out of 100.
// StatusError and NothingWritten get a 500 from the host; only its status line is compared,
// because the rest of the head is not fixed here.
INSTANTIATE_TEST_SUITE_P(
    Answers, HostProgramClosing,
    testing::Values(
        TClosingCase{"ShorterThanAnnounced", "short",
                     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", true},
        TClosingCase{"StatusErrorAfterWriting", "errorafter",
                     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true},
        TClosingCase{"StatusError", "error", "HTTP/1.1 500 Internal Server Error\r\n", false},
        TClosingCase{"NothingWritten", "silent", "HTTP/1.1 500 Internal Server Error\r\n", false}),
    [](const testing::TestParamInfo<TClosingCase>& info) { return std::string(info.param.Name); });

// --- requests the host refuses ---------------------------------------------------

struct TRefusedCase {
  const char* Name;
  std::string Request;
  // The status the host must send before it closes the connection.
  int Status;
};

class HostProgramRefused : public HostProgram, public testing::WithParamInterface<TRefusedCase> {};

TEST_P(HostProgramRefused, IsAnsweredByTheHostAndClosed) {
  StartHost();
  auto client = Connect();
  client->Send(GetParam().Request);
  // The host answers with the expected status itself, and then the test expects the connection to
  // close.
  ExpectRefusedAndClosed(*client, GetParam().Status);
  EXPECT_FALSE(Recorded("call GET echo"));
}

// The five 400 cases are malformed in different places: the request line, the version, a header
// with no colon, a Content-Length that is not a number, a space in the target, and a chunk size
// that is not hex. The two 431 cases bring a 20000-byte header or 2000 headers.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostProgramRefused,
    testing::Values(
        TRefusedCase{"NotHttp", "HELLO THERE\r\n\r\n", 400},
        TRefusedCase{"BadVersion", "GET /?echo HTTP/9.x\r\nHost: a\r\n\r\n", 400},
        TRefusedCase{"HeaderWithoutColon", "GET /?echo HTTP/1.1\r\nHost: a\r\nBroken\r\n\r\n", 400},
        TRefusedCase{"BadContentLength",
                     "GET /?echo HTTP/1.1\r\nHost: a\r\nContent-Length: ten\r\n\r\n", 400},
        TRefusedCase{"SpaceInTarget", "GET /a b?echo HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        TRefusedCase{"BadChunkSize",
                     "POST /?echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                     400},
        TRefusedCase{"OversizedHeader",
                     HttpRequest("GET", "/?echo", {"X-Big: " + std::string(20000, 'h')}), 431},
        TRefusedCase{"ManyHeaders",
                     [] {
                       // The lambda is called at once, so the case's Request is built in place
                       // from 2000 headers, named X-H0 to X-H1999.
                       std::vector<std::string> headers;
                       for (int i = 0; i < 2000; ++i)
                         headers.push_back("X-H" + std::to_string(i) + ": v");
                       return HttpRequest("GET", "/?echo", headers);
                     }(),
                     431}),
    [](const testing::TestParamInfo<TRefusedCase>& info) { return std::string(info.param.Name); });

TEST_F(HostProgram, SlowHeadIsCutOff) {
  StartHost({"--header-timeout", "1"});
  auto client = Connect();
  // The head has no blank line at its end, so it never completes, and the one-second header
  // timeout has to end the connection.
  client->Send("GET /?echo HTTP/1.1\r\nHost: a\r\n");
  EXPECT_TRUE(client->ServerCloses());
  EXPECT_FALSE(Recorded("call GET echo"));
}

TEST_F(HostProgram, IdleKeptConnectionIsClosed) {
  // A one-second idle limit for a connection that is kept open after its answer.
  StartHost({"--keep-alive-timeout", "1"});
  auto client = Connect();
  client->Send(HttpRequest("GET", "/?echo"));
  EXPECT_EQ(client->ReadAnswer().Status, 200);
  // After the answer the client stays silent, so the host closes the connection once the idle time
  // has passed.
  EXPECT_TRUE(client->ServerCloses());
}

// The head of the first request must come within a second; after the
// answer, the connection is kept for its keep-alive time, which is longer.
TEST_F(HostProgram, AKeptConnectionLastsItsKeepAliveTimeNotTheFirstHeadsTime) {
  StartHost({"--header-timeout", "1", "--keep-alive-timeout", "30"});
  auto client = Connect();
  client->Send(HttpRequest("GET", "/?echo&first"));
  ASSERT_EQ(client->ReadAnswer().Status, 200);
  // A 2.5 s pause is longer than the 1 s header timeout but much shorter than the 30 s keep-alive;
  // the second request is still answered, so the idle connection is timed by the keep-alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  client->Send(HttpRequest("GET", "/?echo&second"));
  EXPECT_EQ(EchoFields(client->ReadAnswer().Body)["query"], "echo&second");
}

// --- calls run side by side ---------------------------------------------------------

TEST_F(HostProgram, HeldCallDoesNotHoldOtherConnections) {
  // Two workers: the held call takes one of them, and the other stays free for the echo request.
  StartHost({"--threads", "2"});
  auto held = Connect();
  held->Send(HttpRequest("GET", "/?hold"));
  // Waiting for the record line makes sure the held call is running before the echo request goes
  // out.
  ASSERT_TRUE(WaitForRecord("call GET hold"));
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  // The echo request has been answered while the held call still has not ended.
  EXPECT_FALSE(Recorded("end hold"));
  // Release lets the held call finish, and its answer is "released".
  Release();
  const THttpAnswer answer = held->ReadAnswer();
  EXPECT_EQ(answer.Body, "released");
}

// --- bounds on waiting calls and open connections -----------------------------

// With one worker held and room for one waiting call, the next call is
// refused at once, without reaching the extension.
TEST_F(HostProgram, AFullCallQueueAnswers503WithRetryAfterWithoutCallingTheExtension) {
  // One worker and room for one waiting call, so the third call does not fit.
  StartHost({"--threads", "1", "--max-queue", "1"});
  auto running = Connect();
  running->Send(HttpRequest("GET", "/?hold&running"));
  ASSERT_TRUE(WaitForRecord("call GET hold&running"));
  auto waiting = Connect();
  waiting->Send(HttpRequest("GET", "/?echo&waiting"));
  // Time for the host to read the request and queue its call.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The held call takes the worker and the queued echo request takes the single queue slot, so
  // this request is over the bound.
  const THttpAnswer refused = Call(HttpRequest("GET", "/?echo&refused"));
  EXPECT_EQ(refused.Status, 503);
  // Retry-After is 5 with these options.
  EXPECT_EQ(refused.Header("Retry-After"), "5");
  Release();
  EXPECT_EQ(running->ReadAnswer().Body, "released");
  // The queued call still runs once the worker is free.
  EXPECT_EQ(waiting->ReadAnswer().Status, 200);
  EXPECT_FALSE(Recorded("call GET echo&refused"));
}

// Calls that wait for the one thread run in the order their requests came,
// each once the one before has ended.
TEST_F(HostProgram, WaitingCallsRunInTheOrderTheyCame) {
  // Three queue slots, which the three log requests fill; the refused request then finds no room.
  StartHost({"--threads", "1", "--max-queue", "3"});
  auto running = Connect();
  running->Send(HttpRequest("GET", "/?hold&running"));
  ASSERT_TRUE(WaitForRecord("call GET hold&running"));
  std::vector<std::unique_ptr<THttpClient>> waiting;
  for (const char* name : {"first", "second", "third"}) {
    waiting.push_back(Connect());
    // The 200 ms pauses between sends fix the order in which the three calls are queued.
    waiting.back()->Send(HttpRequest("GET", std::string("/?log=") + name));
    // Time for the host to read the request and queue its call.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo&refused")).Status, 503);
  Release();
  EXPECT_EQ(running->ReadAnswer().Body, "released");
  // Each of the three queued calls is answered "logged", read in the order the calls were queued.
  for (auto& client : waiting) EXPECT_EQ(client->ReadAnswer().Body, "logged");
  const std::vector<std::string> expected = {
      "GetExtensionVersion", "call GET hold&running", "end hold",
      "call GET log=first",  "call GET log=second",   "call GET log=third"};
  // The record lists the calls in the order they ran. It starts with the extension's start call,
  // and it contains no line for the refused request.
  EXPECT_EQ(Record(), expected);
}

// An answer larger than the connection's buffers waits for its client while
// the extension writes it, and its end is sent while the call's thread
// serves others; a client that starts reading late still gets every byte.
TEST_F(HostProgram, AClientThatReadsLateGetsAllOfALargeAnswer) {
  // A single worker, so the final echo request can only be answered once the big call has let it
  // go.
  StartHost({"--threads", "1"});
  // 12 MiB, that is 12582912 bytes.
  constexpr size_t kLength = 12 * 1024 * 1024;
  auto late = Connect();
  late->Send(HttpRequest("GET", "/?big=" + std::to_string(kLength)));
  ASSERT_TRUE(WaitForRecord("call GET big=" + std::to_string(kLength)));
  // For 500 ms the client reads nothing, while the call is already writing.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const THttpAnswer answer = late->ReadAnswer();
  // Not a single byte of the answer may be lost while the client was not reading.
  ASSERT_EQ(answer.Body.size(), kLength);
  for (size_t i = 0; i < kLength; ++i) {
    ASSERT_EQ(answer.Body[i], static_cast<char>('a' + i % 26)) << "at " << i;
  }
  // The one thread is free again.
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
}

// How a client leaves while its call waits for the one worker.
enum class TLeaving { Reset, EndSending };

// One of the two ways a client can leave while its call is still waiting.
struct TLeavingCase {
  const char* Name;
  TLeaving Leaving;
  // Whether the queued call is still expected to run and to answer.
  bool Answered;
};

class HostProgramLeaving : public HostProgram, public testing::WithParamInterface<TLeavingCase> {};

// A client that reset the connection no longer reads, so its call is
// dropped before it costs the extension anything. One that has only ended
// its sending side still waits for the answer.
TEST_P(HostProgramLeaving, AQueuedCallIsDroppedOnlyWhenItsClientReset) {
  StartHost({"--threads", "1"});
  auto running = Connect();
  running->Send(HttpRequest("GET", "/?hold&running"));
  ASSERT_TRUE(WaitForRecord("call GET hold&running"));
  auto leaving = Connect();
  leaving->Send(HttpRequest("GET", "/?log=queued"));
  // A reset waits first until the call is surely queued; ending the sending side happens right
  // after the request goes out.
  if (GetParam().Leaving == TLeaving::Reset) {
    // Time for the host to read the request and queue its call.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    leaving->Reset();
  } else {
    leaving->ShutdownSending();
  }
  // Time for the host to see the client leave while the call still waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Release();
  EXPECT_EQ(running->ReadAnswer().Body, "released");
  if (GetParam().Answered) {
    const THttpAnswer answer = leaving->ReadAnswer();
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "logged");
    // The client has ended its sending side, so the host closes the connection after this answer.
    EXPECT_TRUE(leaving->ServerCloses());
  }
  // Calls run in the order they were queued: once this one is answered, the
  // one before it has been dropped or run.
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo&after")).Status, 200);
  // The log line appears only if the queued call reached the extension.
  EXPECT_EQ(Recorded("call GET log=queued"), GetParam().Answered);
}

INSTANTIATE_TEST_SUITE_P(Clients, HostProgramLeaving,
                         testing::Values(TLeavingCase{"Reset", TLeaving::Reset, false},
                                         TLeavingCase{"EndedSending", TLeaving::EndSending, true}),
                         [](const testing::TestParamInfo<TLeavingCase>& info) {
                           return std::string(info.param.Name);
                         });

struct THalfClosedCase {
  const char* Name;
  // Requests are sent in a single send, and the sending side is ended right after.
  std::string Requests;               // sent before the client ends its sending side
  // One body per expected answer, listed in the order the requests were sent.
  std::vector<std::string> Expected;  // the body of each answer, in order
};

class HostProgramHalfClosed : public HostProgram,
                              public testing::WithParamInterface<THalfClosedCase> {};

// The same pattern that the big answer is checked against, 'a' + i % 26: for a length of 28 it
// gives the alphabet followed by "ab".
std::string BigAnswerBody(size_t length) {
  std::string body(length, '\0');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// A client may end its sending side as soon as its request is out; it reads
// every answer in whole, and then the host ends the connection. Done a few
// times over, since the host sees the end of the requests at once.
TEST_P(HostProgramHalfClosed, ClientGetsEveryAnswerAndThenTheConnectionEnds) {
  StartHost();
  // Five rounds, each on a fresh connection.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto client = Connect();
    client->Send(GetParam().Requests);
    client->ShutdownSending();
    for (const std::string& expected : GetParam().Expected) {
      const THttpAnswer answer = client->ReadAnswer();
      EXPECT_EQ(answer.Status, 200);
      // Using == avoids printing a 300000-byte body; the message reports only the two sizes.
      EXPECT_TRUE(answer.Body == expected)
          << "a body of " << answer.Body.size() << " bytes, not " << expected.size();
    }
    // The host ends the connection only after every answer has gone out in full.
    EXPECT_TRUE(client->ServerCloses());
  }
}

// These cases cover an answer with a length, an answer without one, a 300000-byte streamed answer,
// a 70000-byte request body, two pipelined requests answered in order before the close, and an
// HTTP/1.0 request.
INSTANTIATE_TEST_SUITE_P(
    Answers, HostProgramHalfClosed,
    testing::Values(
        THalfClosedCase{"WithLength", HttpRequest("GET", "/?log=a"), {"logged"}},
        THalfClosedCase{
            "WithoutLength", HttpRequest("GET", "/?noclose"), {"written until the close\n"}},
        THalfClosedCase{
            "StreamedWhileWriting", HttpRequest("GET", "/?big=300000"), {BigAnswerBody(300000)}},
        THalfClosedCase{
            "WithABody", HttpRequest("POST", "/?log=a", {}, std::string(70000, 'p')), {"logged"}},
        THalfClosedCase{"Pipelined",
                        HttpRequest("GET", "/?log=a") + HttpRequest("GET", "/?noclose"),
                        {"logged", "written until the close\n"}},
        THalfClosedCase{"Http10", "GET /?log=a HTTP/1.0\r\n\r\n", {"logged"}}),
    [](const testing::TestParamInfo<THalfClosedCase>& info) {
      return std::string(info.param.Name);
    });

TEST_F(HostProgram, AtMaxConnectionsTheNextClientWaitsUntilOneCloses) {
  // A single connection at a time.
  StartHost({"--max-connections", "1"});
  auto kept = Connect();
  kept->Send(HttpRequest("GET", "/?echo&kept"));
  // The first client keeps its connection and sends nothing more.
  ASSERT_EQ(kept->ReadAnswer().Status, 200);  // and the connection stays open
  auto next = Connect();
  next->Send(HttpRequest("GET", "/?echo&next"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms the second client's request still has not reached the extension.
  EXPECT_FALSE(Recorded("call GET echo&next")) << "a second connection was served";
  // Destroying the first client closes its connection, and only then is the second client served.
  kept.reset();
  EXPECT_EQ(next->ReadAnswer().Status, 200);
}

// --- access log -----------------------------------------------------------------------

TEST_F(HostProgram, AccessLogHasOneLinePerAnswerWithTheAppendedText) {
  const std::string log = FFolder.File("access.log");
  // The body limit of 10 makes the POST below, with its 11 bytes, a 413 that still gets logged.
  StartHost({"--access-log", log, "--max-body", "10"});
  // The two log values are appended to the log line in the order they come: "firstsecond".
  const THttpAnswer logged = Call(HttpRequest("GET", "/app?log=first&log=second"));
  ASSERT_EQ(logged.Status, 200);
  const THttpAnswer refused = Call(HttpRequest("POST", "/app?echo", {}, std::string(11, 'x')));
  ASSERT_EQ(refused.Status, 413);
  // The host is stopped before the file is read, so every line has been written by then.
  ASSERT_EQ(FHost->Stop(), 0);

  // Lines are written when an answer has gone out, so two connections'
  // lines may come in either order.
  std::vector<std::string> tails;
  for (const std::string& line : Lines(ReadFileText(log)))
    tails.push_back(line.substr(line.find(' ')));
  std::sort(tails.begin(), tails.end());
  const std::vector<std::string> expected = {
      " 127.0.0.1 GET /app?log=first&log=second 200 " + std::to_string(logged.Raw.size()) +
          " firstsecond",
      " 127.0.0.1 POST /app?echo 413 " + std::to_string(refused.Raw.size())};
  EXPECT_EQ(tails, expected);
}

TEST_F(HostProgram, SighupReopensTheAccessLogAfterRotation) {
  const std::string log = FFolder.File("access.log");
  const std::string rotated = FFolder.File("access.log.1");
  StartHost({"--access-log", log});
  ASSERT_EQ(Call(HttpRequest("GET", "/before?echo")).Status, 200);
  // The file is renamed while the host still has it open, so without a reopen the next line would
  // go into the renamed file.
  ASSERT_EQ(std::rename(log.c_str(), rotated.c_str()), 0);
  FHost->Signal(SIGHUP);
  // Reopening creates the file anew under its name.
  const auto give_up = std::chrono::steady_clock::now() + kGuardTime;
  // The loop polls every 5 ms and gives up after kGuardTime.
  while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(log));
  ASSERT_EQ(Call(HttpRequest("GET", "/after?echo")).Status, 200);
  ASSERT_EQ(FHost->Stop(), 0);

  const std::vector<std::string> old_lines = Lines(ReadFileText(rotated));
  const std::vector<std::string> new_lines = Lines(ReadFileText(log));
  // Exactly one line in each file: the renamed file holds the request from before the signal, and
  // the new file holds the one from after.
  ASSERT_EQ(old_lines.size(), 1u);
  ASSERT_EQ(new_lines.size(), 1u);
  EXPECT_NE(old_lines[0].find(" GET /before?echo 200 "), std::string::npos) << old_lines[0];
  EXPECT_NE(new_lines[0].find(" GET /after?echo 200 "), std::string::npos) << new_lines[0];
}

TEST_F(HostProgram, SighupWithoutAccessLogKeepsServing) {
  StartHost();
  // SIGHUP is sent when no access log was asked for.
  FHost->Signal(SIGHUP);
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  EXPECT_EQ(FHost->Stop(), 0);
}

// --- start and stop ---------------------------------------------------------------------

TEST_F(HostProgram, SigtermTerminatesTheExtension) {
  StartHost();
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  EXPECT_EQ(FHost->Stop(), 0);
  const std::vector<std::string> expected = {"GetExtensionVersion", "call GET echo",
                                             "TerminateExtension 2"};
  // The record holds the extension's start call, the single call and TerminateExtension, in that
  // order and nothing else.
  EXPECT_EQ(Record(), expected);
}

TEST_F(HostProgram, SigtermLetsTheRunningCallFinish) {
  StartHost();
  auto held = Connect();
  held->Send(HttpRequest("GET", "/?hold"));
  ASSERT_TRUE(WaitForRecord("call GET hold"));
  // The signal comes while the held call is still running.
  FHost->Signal(SIGTERM);
  // Once the host no longer accepts, it has taken the signal; the call is still held.
  const auto give_up = std::chrono::steady_clock::now() + kGuardTime;
  // Polling until connecting is refused shows that the host has stopped listening; it gives up
  // after kGuardTime.
  while (!ConnectionRefused(FHost->Address(), FHost->Port()) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The extension is not told to terminate while its call is still running.
  EXPECT_FALSE(Recorded("TerminateExtension 2"));
  Release();
  const THttpAnswer answer = held->ReadAnswer();
  EXPECT_EQ(answer.Body, "released");
  // The process exits with 0 once the held call has finished.
  EXPECT_EQ(FHost->Wait(), 0);
  const std::vector<std::string> expected = {"GetExtensionVersion", "call GET hold", "end hold",
                                             "TerminateExtension 2"};
  // "end hold" comes before TerminateExtension, so the running call finished before the extension
  // was told to terminate.
  EXPECT_EQ(Record(), expected);
}

// The stop waits for a running call only so long; then the extension is
// told to terminate and the process ends all the same.
TEST_F(HostProgram, SigtermEndsEvenWhenACallHangs) {
  StartHost();
  auto held = Connect();
  held->Send(HttpRequest("GET", "/?hold"));
  ASSERT_TRUE(WaitForRecord("call GET hold"));
  // The held call is never released here.
  FHost->Signal(SIGTERM);
  EXPECT_EQ(FHost->Wait(), 0);
  // The held client gets no answer; its connection is simply closed.
  EXPECT_TRUE(held->ServerCloses());
  const std::vector<std::string> expected = {"GetExtensionVersion", "call GET hold",
                                             "TerminateExtension 2"};
  // No "end hold" appears: the extension is told to terminate while its call still hangs.
  EXPECT_EQ(Record(), expected);
}

TEST_F(HostProgram, IdleConnectionsDoNotDelayTheStop) {
  StartHost();
  // After its answer this connection is kept open with nothing more coming.
  auto idle = Connect();
  idle->Send(HttpRequest("GET", "/?echo"));
  EXPECT_EQ(idle->ReadAnswer().Status, 200);
  // This connection never sends anything.
  auto silent = Connect();
  // Stop must return 0 promptly even though both connections are still open.
  EXPECT_EQ(FHost->Stop(), 0);
  EXPECT_TRUE(idle->ServerCloses());
  EXPECT_TRUE(silent->ServerCloses());
}

struct TStartCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::vector<std::pair<std::string, std::string>> Environment;
  int ExitCode;
  // The text that must appear in stderr.
  std::string ErrorPart;   // in stderr
  // The text that must appear in stdout.
  std::string OutputPart;  // in stdout
};

// This is not the host fixture: each case runs the program to its end with RunProgram, and no host
// is left running.
class HostProgramStart : public testing::TestWithParam<TStartCase> {};

TEST_P(HostProgramStart, EndsWithACodeAndAReason) {
  const TStartCase& c = GetParam();
  const TProgramResult result = RunProgram(FERULAN_INFOSERVER_PROGRAM, c.Arguments, c.Environment);
  EXPECT_EQ(result.ExitCode, c.ExitCode);
  EXPECT_NE(result.Errors.find(c.ErrorPart), std::string::npos) << result.Errors;
  EXPECT_NE(result.Output.find(c.OutputPart), std::string::npos) << result.Output;
  // When the program fails, stdout must stay empty, with the reason on stderr only.
  if (c.ExitCode != 0) {
    EXPECT_EQ(result.Output, "");
  }
}

// Exit code 0 for help and version, 2 for a bad command line, and 1 when the start itself fails,
// whether that is loading the extension, the extension refusing, or opening the log.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostProgramStart,
    testing::Values(
        TStartCase{"Help", {"--help"}, {}, 0, "", "usage: "},
        TStartCase{"Version",
                   {"--version"},
                   {},
                   0,
                   "",
                   std::string("ferulan-infoserver ") + kFerulanVersion + "\n"},
        TStartCase{"UnknownOption", {"--bogus"}, {}, 2, "usage: ", ""},
        TStartCase{"NoThreads", {"--threads", "0"}, {}, 2, "--threads", ""},
        TStartCase{"BadListen", {"--listen", "nowhere"}, {}, 2, "ADDR:PORT", ""},
        TStartCase{"MissingExtension",
                   {"--listen", "127.0.0.1:0", "--extension", "/nonexistent/libnothing.so"},
                   {},
                   1,
                   "cannot load the extension /nonexistent/libnothing.so",
                   ""},
        TStartCase{"IncompleteExtension",
                   {"--listen", "127.0.0.1:0", "--extension", HOST_TEST_EXTENSION_INCOMPLETE},
                   {},
                   1,
                   "does not export TerminateExtension",
                   ""},
        TStartCase{"ExtensionRefuses",
                   {"--listen", "127.0.0.1:0", "--extension", HOST_TEST_EXTENSION},
                   {{"FERULAN_TEST_EXTENSION_REFUSE", "1"}},
                   1,
                   "refused to start",
                   ""},
        TStartCase{"ExtensionRefusesWithAReason",
                   {"--listen", "127.0.0.1:0", "--extension", HOST_TEST_EXTENSION},
                   {{"FERULAN_TEST_EXTENSION_REFUSE", "its threads could not be started"}},
                   1,
                   std::string("the extension ") + HOST_TEST_EXTENSION +
                       " refused to start: its threads could not be started\n",
                   ""},
        TStartCase{"UnwritableAccessLog",
                   {"--listen", "127.0.0.1:0", "--extension", HOST_TEST_EXTENSION, "--access-log",
                    "/nonexistent/dir/access.log"},
                   {},
                   1,
                   "cannot open the access log",
                   ""}),
    [](const testing::TestParamInfo<TStartCase>& info) { return std::string(info.param.Name); });

TEST(HostProgramStartBusy, PortInUseEndsWithOne) {
  // The socket takes a loopback port so the host finds it already in use.
  const int busy = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(busy, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the system choose a free port; getsockname below reads back
  // the one it chose.
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Listening keeps the port busy while the program runs.
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t length = sizeof(address);
  getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string listen_on = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const TProgramResult result = RunProgram(
      FERULAN_INFOSERVER_PROGRAM, {"--listen", listen_on, "--extension", HOST_TEST_EXTENSION});
  // The socket is closed only after the program has ended.
  close(busy);
  // A port already in use is a start failure, so the exit code is 1.
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Errors.find("cannot listen on " + listen_on), std::string::npos)
      << result.Errors;
}

}  // namespace
