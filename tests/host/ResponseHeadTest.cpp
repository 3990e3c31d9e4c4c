// How the host reads an extension's header block to decide whether the
// connection may carry another request after the answer.
#include <gtest/gtest.h>

#include "host/ResponseHead.h"

namespace {

// One answer. Each write is fed in order, and then every accessor is checked.
struct THeadCase {
  const char* Name;
  std::vector<std::string> Writes;
  bool Complete;
  // Whether a complete head parsed as an HTTP status line and fields; NotHttp is complete but not
  // valid.
  bool Valid;
  int Status;
  int64_t ContentLength;  // -1: none
  // Bytes after the blank line, counted across all writes.
  uint64_t BodyBytes;
  bool KeepAlive;
};

class ResponseHeadCases : public testing::TestWithParam<THeadCase> {};

// When the head is incomplete or invalid, the cases expect status 0 and no length, but body bytes
// are still counted once the blank line is seen.
TEST_P(ResponseHeadCases, ReadsTheHeaderBlock) {
  const THeadCase& c = GetParam();
  TResponseHead head;
  for (const std::string& write : c.Writes) head.Feed(write);
  EXPECT_EQ(head.Complete(), c.Complete);
  EXPECT_EQ(head.Valid(), c.Valid);
  EXPECT_EQ(head.Status(), c.Status);
  // -1 in a case means no Content-Length, so the number is compared only for values of zero or
  // more.
  EXPECT_EQ(head.ContentLength().has_value(), c.ContentLength >= 0);
  if (head.ContentLength() && c.ContentLength >= 0) {
    EXPECT_EQ(*head.ContentLength(), static_cast<uint64_t>(c.ContentLength));
  }
  EXPECT_EQ(head.BodyBytes(), c.BodyBytes);
  EXPECT_EQ(head.AllowsKeepAlive(), c.KeepAlive);
}

// Announces five bytes, so a body of exactly "hello" is the only one that allows keep-alive.
const std::string kHead200 =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n";

// Keep-alive is expected only for a valid HTTP/1.1 head without Connection: close whose
// Content-Length equals the body bytes. "hell" (4 of 5) and "hello!" (6 of 5) both lose it, an
// HTTP/1.0 head loses it, and Content-Length 0 with no body keeps it. BlankLineSplitEarly sends
// "\r\n\r\n" as four separate writes. In HeadTooLong the first write alone is longer than
// kMaxHeadBytes, so the head stays incomplete even after its blank line arrives.
INSTANTIATE_TEST_SUITE_P(
    Heads, ResponseHeadCases,
    testing::Values(
        THeadCase{"OneWrite", {kHead200 + "hello"}, true, true, 200, 5, 5, true},
        THeadCase{"HeadThenBody", {kHead200, "hel", "lo"}, true, true, 200, 5, 5, true},
        THeadCase{"BlankLineSplitAcrossWrites",
                  {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r", "\nab"},
                  true,
                  true,
                  200,
                  2,
                  2,
                  true},
        THeadCase{"BlankLineSplitEarly",
                  {"HTTP/1.1 200 OK\r\nContent-Length: 2\r", "\n", "\r", "\nab"},
                  true,
                  true,
                  200,
                  2,
                  2,
                  true},
        THeadCase{"NoContentLength",
                  {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "<html>"},
                  true,
                  true,
                  200,
                  -1,
                  6,
                  false},
        THeadCase{"BodyShorterThanAnnounced", {kHead200 + "hell"}, true, true, 200, 5, 4, false},
        THeadCase{"BodyLongerThanAnnounced", {kHead200 + "hello!"}, true, true, 200, 5, 6, false},
        THeadCase{"AsksToClose",
                  {"HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
                  true,
                  true,
                  404,
                  0,
                  0,
                  false},
        THeadCase{"Http10WithoutKeepAlive",
                  {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"},
                  true,
                  true,
                  200,
                  1,
                  1,
                  false},
        THeadCase{"EmptyAnswerWithLength",
                  {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
                  true,
                  true,
                  500,
                  0,
                  0,
                  true},
        THeadCase{"NotHttp", {"hello there\r\n\r\nbody"}, true, false, 0, -1, 4, false},
        THeadCase{"NoBlankLineYet",
                  {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
                  false,
                  false,
                  0,
                  -1,
                  0,
                  false},
        THeadCase{"HeadTooLong",
                  {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(TResponseHead::kMaxHeadBytes, 'x'),
                   "\r\nContent-Length: 0\r\n\r\n"},
                  false,
                  false,
                  0,
                  -1,
                  0,
                  false}),
    [](const testing::TestParamInfo<THeadCase>& info) { return std::string(info.param.Name); });

}  // namespace
