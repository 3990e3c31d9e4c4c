// How the host frames an extension's answer for the client's connection:
// unchanged, or in chunked transfer coding when an HTTP/1.1 client keeps
// its connection and the answer announces no length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ResponseFraming.h"

namespace {

// One answer. MayChunk goes to the constructor, Writes are framed in order, and Complete goes to
// Finish.
struct TFramingCase {
  const char* Name;
  bool MayChunk;
  std::vector<std::string> Writes;
  bool Complete;         // the call succeeded
  std::string Expected;  // every byte that goes to the client
  // Whether the framing chose chunked coding, read after Finish.
  bool Chunked;
  bool KeepAlive;
};

class ResponseFramingCases : public testing::TestWithParam<TFramingCase> {};

// Every Frame call and the final Finish append to the same string, so out holds the bytes in the
// order the client gets them.
TEST_P(ResponseFramingCases, FramesTheAnswer) {
  const TFramingCase& c = GetParam();
  TResponseFraming framing(c.MayChunk);
  std::string out;
  for (const std::string& write : c.Writes) framing.Frame(write, out);
  // Complete false must leave off the final "0\r\n\r\n", so the client never sees a failed answer
  // as finished.
  framing.Finish(c.Complete, out);
  EXPECT_EQ(out, c.Expected);
  EXPECT_EQ(framing.Chunked(), c.Chunked);
  EXPECT_EQ(framing.AllowsKeepAlive(), c.KeepAlive);
}

// A head with neither Content-Length nor Transfer-Encoding: the only kind that is expected to be
// chunked.
const std::string kNoLength = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
// The expected result adds Transfer-Encoding: chunked after the extension's own fields, just
// before the blank line.
const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";

// Chunk sizes are hex: "0123456789abcdefg</p>" is 21 bytes, so it is sent as "15". The empty write
// in the first case gives no chunk, because a zero-size chunk would end the body early. A
// Content-Length, a client that may not chunk, Connection: close, the extension's own
// Transfer-Encoding, a 304, a head with no blank line, and text that is not HTTP all leave the
// bytes unchanged. Keep-alive is then expected only where Content-Length is kept.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResponseFramingCases,
    testing::Values(
        TFramingCase{"NoLengthIsChunked",
                     true,
                     {kNoLength, "<p>", "", "0123456789abcdefg</p>"},
                     true,
                     kChunkedHead + "3\r\n<p>\r\n15\r\n0123456789abcdefg</p>\r\n0\r\n\r\n",
                     true,
                     true},
        TFramingCase{"HeadAndBodyInOneWrite",
                     true,
                     {kNoLength + "hello"},
                     true,
                     kChunkedHead + "5\r\nhello\r\n0\r\n\r\n",
                     true,
                     true},
        TFramingCase{"BlankLineSplitAcrossWrites",
                     true,
                     {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r", "\nab", "c"},
                     true,
                     kChunkedHead + "2\r\nab\r\n1\r\nc\r\n0\r\n\r\n",
                     true,
                     true},
        TFramingCase{"EmptyBody", true, {kNoLength}, true, kChunkedHead + "0\r\n\r\n", true, true},
        TFramingCase{"FailedCallGetsNoLastChunk",
                     true,
                     {kNoLength, "part"},
                     false,
                     kChunkedHead + "4\r\npart\r\n",
                     true,
                     true},
        TFramingCase{"LengthIsKept",
                     true,
                     {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"},
                     true,
                     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                     false,
                     true},
        TFramingCase{"ClientMayNotChunk",
                     false,
                     {kNoLength, "text"},
                     true,
                     kNoLength + "text",
                     false,
                     false},
        TFramingCase{"HeadAsksToClose",
                     true,
                     {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "text"},
                     true,
                     "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\ntext",
                     false,
                     false},
        TFramingCase{
            "OwnTransferCoding",
            true,
            {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "2\r\nab\r\n0\r\n\r\n"},
            true,
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
            false,
            false},
        TFramingCase{"NoContentHasNoBody",
                     true,
                     {"HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n"},
                     true,
                     "HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n",
                     false,
                     false},
        TFramingCase{"HeadNeverEnds",
                     true,
                     {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"},
                     true,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n",
                     false,
                     false},
        TFramingCase{
            "NotHttp", true, {"hello\r\n\r\nworld"}, true, "hello\r\n\r\nworld", false, false}),
    [](const testing::TestParamInfo<TFramingCase>& info) { return std::string(info.param.Name); });

// The Transfer-Encoding field has to go inside the head, so nothing goes out until the blank line
// shows there are no more fields.
TEST(ResponseFraming, HoldsTheHeadBackUntilItIsComplete) {
  TResponseFraming framing(true);
  std::string out;
  framing.Frame("HTTP/1.1 200 OK\r\n", out);
  EXPECT_FALSE(framing.Decided());
  EXPECT_EQ(out, "");
  // One write finishes the head and starts the body, so the head goes out with the added field,
  // followed by "x" as the one-byte chunk "1\r\nx\r\n".
  framing.Frame("\r\nx", out);
  EXPECT_TRUE(framing.Decided());
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n");
}

// When chunking is not allowed there is nothing to decide, so bytes pass through before the head
// is even complete.
TEST(ResponseFraming, PassesBytesOnAtOnceWhenItMayNotChunk) {
  TResponseFraming framing(false);
  std::string out;
  framing.Frame("HTTP/1.1 200 OK\r\n", out);
  EXPECT_TRUE(framing.Decided());
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\n");
}

// --- answers to HEAD ---------------------------------------------------------------

struct THeadCase {
  const char* Name;
  std::vector<std::string> Writes;
  std::string Expected;
  bool KeepAlive;
};

class ResponseFramingHeadCases : public testing::TestWithParam<THeadCase> {};

// The second constructor argument marks an answer to HEAD. Only the header block may reach the
// client, whatever body the extension writes, and it is never chunked.
TEST_P(ResponseFramingHeadCases, OnlyTheHeaderBlockGoesOn) {
  const THeadCase& c = GetParam();
  TResponseFraming framing(false, true);
  std::string out;
  for (const std::string& write : c.Writes) framing.Frame(write, out);
  framing.Finish(true, out);
  EXPECT_EQ(out, c.Expected);
  EXPECT_FALSE(framing.Chunked());
  EXPECT_EQ(framing.AllowsKeepAlive(), c.KeepAlive);
}

// A head that announces five bytes; the cases write "hello" after it, and it must be dropped.
const std::string kLengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";

// WithoutLength still keeps the connection because no body follows an answer to HEAD.
// HeadSplitAcrossWrites rebuilds one head from three writes and drops the "hello" after it. A
// Connection: close field, or a head that never ends, rules out keep-alive.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResponseFramingHeadCases,
    testing::Values(THeadCase{"BodyInTheSameWrite", {kLengthHead + "hello"}, kLengthHead, true},
                    THeadCase{"BodyInLaterWrites", {kLengthHead, "hel", "lo"}, kLengthHead, true},
                    THeadCase{"HeadSplitAcrossWrites",
                              {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 5\r\n\r", "\nhello"},
                              kLengthHead,
                              true},
                    THeadCase{"WithoutLength", {kNoLength, "<p>x</p>"}, kNoLength, true},
                    THeadCase{"HeadAsksToClose",
                              {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"},
                              "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                              false},
                    THeadCase{
                        "HeadNeverEnds", {"HTTP/1.1 200 OK\r\n"}, "HTTP/1.1 200 OK\r\n", false}),
    [](const testing::TestParamInfo<THeadCase>& info) { return std::string(info.param.Name); });

}  // namespace
