// Requests ferulan-infoserver refuses on their head: bodies whose end only
// some readers would find where the host does, and the methods it does not
// pass on. Each refusal closes the connection, and nothing of the request
// reaches the extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/HostProcess.h"
#include "host/HostProgramFixture.h"

namespace {

// The request a client hides behind a head; served, it would be recorded as
// "call GET echo&smuggled".
const std::string kSmuggled = HttpRequest("GET", "/?echo&smuggled");

// A POST head with the given framing fields, then `payload`.
std::string Framed(const std::string& version, const std::vector<std::string>& fields,
                   const std::string& payload) {
  std::string request = "POST /?echo&outer " + version + "\r\nHost: 127.0.0.1\r\n";
  for (const std::string& field : fields) request += field + "\r\n";
  return request + "\r\n" + payload;
}

bool AnyCallRecorded(const std::vector<std::string>& record) {
  return std::any_of(record.begin(), record.end(),
                     [](const std::string& line) { return line.starts_with("call "); });
}

struct TCodingCase {
  const char* Name;
  std::string Request;
  int Status;
};

class HostProgramTransferCoding : public HostProgram,
                                  public testing::WithParamInterface<TCodingCase> {};

// The bytes after the head are neither a body nor a request: the host
// answers, closes, and serves nothing of them.
TEST_P(HostProgramTransferCoding, IsRefusedAndWhatFollowsTheHeadIsNeverServed) {
  StartHost();
  auto client = Connect();
  client->Send(GetParam().Request);
  ExpectRefusedAndClosed(*client, GetParam().Status);
  EXPECT_EQ(FHost->Stop(), 0);
  EXPECT_FALSE(AnyCallRecorded(Record()));
}

// A payload that is a request of its own shows a body read as empty; a
// chunked one shows a body passed on in a coding the extension cannot read.
INSTANTIATE_TEST_SUITE_P(
    Codings, HostProgramTransferCoding,
    testing::Values(
        TCodingCase{"NotChunked", Framed("HTTP/1.1", {"Transfer-Encoding: xchunked"}, kSmuggled),
                    400},
        TCodingCase{"Gzip", Framed("HTTP/1.1", {"Transfer-Encoding: gzip"}, kSmuggled), 400},
        TCodingCase{"ChunkedThenIdentity",
                    Framed("HTTP/1.1", {"Transfer-Encoding: chunked, identity"}, kSmuggled), 400},
        TCodingCase{"ChunkedTwice",
                    Framed("HTTP/1.1", {"Transfer-Encoding: chunked, chunked"}, kSmuggled), 400},
        TCodingCase{"ChunkedWithAParameter",
                    Framed("HTTP/1.1", {"Transfer-Encoding: chunked;x=1"}, Chunked({kSmuggled})),
                    400},
        TCodingCase{"Empty", Framed("HTTP/1.1", {"Transfer-Encoding: ,"}, kSmuggled), 400},
        TCodingCase{"GzipWithContentLength",
                    Framed("HTTP/1.1", {"Transfer-Encoding: gzip", "Content-Length: 0"}, kSmuggled),
                    400},
        TCodingCase{"ContentLengthWithGzip",
                    Framed("HTTP/1.1", {"Content-Length: 0", "Transfer-Encoding: gzip"}, kSmuggled),
                    400},
        TCodingCase{"ChunkedWithContentLength",
                    Framed("HTTP/1.1", {"Transfer-Encoding: chunked", "Content-Length: 3"},
                           Chunked({kSmuggled})),
                    400},
        TCodingCase{"ChunkedInHttp10",
                    Framed("HTTP/1.0", {"Transfer-Encoding: chunked"}, Chunked({kSmuggled})), 400},
        TCodingCase{"GzipThenChunked",
                    Framed("HTTP/1.1", {"Transfer-Encoding: gzip, chunked"}, Chunked({kSmuggled})),
                    501},
        TCodingCase{"UnknownThenChunked",
                    Framed("HTTP/1.1", {"Transfer-Encoding: rot13, chunked"}, Chunked({kSmuggled})),
                    501},
        TCodingCase{"GzipAndChunkedInTwoFields",
                    Framed("HTTP/1.1", {"Transfer-Encoding: gzip", "Transfer-Encoding: chunked"},
                           Chunked({kSmuggled})),
                    501}),
    [](const testing::TestParamInfo<TCodingCase>& info) { return std::string(info.param.Name); });

// Chunked alone, however it is spelt, carries the body to the extension.
TEST_F(HostProgram, ChunkedAloneCarriesTheBody) {
  StartHost();
  for (const std::string coding : {"chunked", "CHUNKED", ", Chunked ,"}) {
    SCOPED_TRACE(coding);
    const THttpAnswer answer =
        Call(Framed("HTTP/1.1", {"Transfer-Encoding: " + coding}, Chunked({"u=1&", kSmuggled})));
    ASSERT_EQ(answer.Status, 200);
    EXPECT_EQ(EchoFields(answer.Body)["body"], "u=1&" + kSmuggled);
  }
  EXPECT_FALSE(Recorded("call GET echo&smuggled"));
}

struct TMethodCase {
  const char* Name;
  std::string Request;
  std::string Method;
  bool Refused;
};

class HostProgramMethod : public HostProgram, public testing::WithParamInterface<TMethodCase> {};

TEST_P(HostProgramMethod, ReachesTheExtensionUnlessRefusedWith405) {
  StartHost();
  auto client = Connect();
  client->Send(GetParam().Request);
  if (GetParam().Refused) {
    const THttpAnswer answer = ExpectRefusedAndClosed(*client, 405);
    EXPECT_EQ(answer.Header("Allow"), "GET, HEAD, POST");
  } else {
    const THttpAnswer answer = client->ReadAnswer();
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "logged");
  }
  EXPECT_EQ(FHost->Stop(), 0);
  EXPECT_EQ(AnyCallRecorded(Record()), !GetParam().Refused);
  EXPECT_EQ(Recorded("call " + GetParam().Method + " log=m"), !GetParam().Refused);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, HostProgramMethod,
    testing::Values(
        TMethodCase{"Connect", "CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n",
                    "CONNECT", true},
        TMethodCase{"ConnectToAPage", HttpRequest("CONNECT", "/?log=m"), "CONNECT", true},
        TMethodCase{"Trace", HttpRequest("TRACE", "/?log=m"), "TRACE", true},
        TMethodCase{"TraceWithABody", HttpRequest("TRACE", "/?log=m", {}, "x=1"), "TRACE", true},
        TMethodCase{"Put", HttpRequest("PUT", "/?log=m", {}, "x=1"), "PUT", false},
        TMethodCase{"Options", HttpRequest("OPTIONS", "/?log=m"), "OPTIONS", false},
        TMethodCase{"Delete", HttpRequest("DELETE", "/?log=m"), "DELETE", false},
        TMethodCase{"TraceInLowerCase", HttpRequest("trace", "/?log=m"), "trace", false}),
    [](const testing::TestParamInfo<TMethodCase>& info) { return std::string(info.param.Name); });

}  // namespace
