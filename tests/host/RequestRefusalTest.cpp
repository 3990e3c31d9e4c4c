// Which request heads the host refuses, decided on heads as its parser reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "host/RequestRefusal.h"

namespace {

namespace http = boost::beast::http;

// One request head, named so that its test gets a readable generated name.
struct TRefusalCase {
  const char* Name;
  std::string Head;  // request line and fields, without the blank line
  int Status;        // 0: the request goes on to the extension
};

class RequestRefusal : public testing::TestWithParam<TRefusalCase> {};

// Only the head and its blank line are fed, so a request that announces a body is still waiting
// for it; need_more is accepted for that reason, and only a finished header is required.
TEST_P(RequestRefusal, FollowsTheFramingAndTheMethod) {
  http::request_parser<http::string_body> parser;
  boost::system::error_code error;
  // The blank line ends the head; without it is_header_done would stay false.
  const std::string head = GetParam().Head + "\r\n\r\n";
  parser.put(boost::asio::buffer(head), error);
  ASSERT_TRUE(!error || error == http::error::need_more) << error.message();
  ASSERT_TRUE(parser.is_header_done());

  // RefusalOf judges the parsed header alone, before any body is read.
  const std::optional<http::status> refusal = RefusalOf(parser.get());
  // A refusal is compared by its number, so http::status::not_implemented must match 501, and no
  // refusal must match 0.
  EXPECT_EQ(refusal ? static_cast<int>(*refusal) : 0, GetParam().Status);
  // A coding the host lets through must be one the parser reads as chunked,
  // or the two would disagree on where the body ends.
  if (!refusal && parser.get().count(http::field::transfer_encoding) > 0) {
    // For example "Transfer-Encoding: , chunked\t," expects 0, so the parser must also take that
    // list as chunked.
    EXPECT_TRUE(parser.chunked());
  }
}

// The cases expect 400 when the codings are not exactly one final chunked (gzip alone, chunked
// twice, a parameter, no comma, only commas, or chunked in HTTP/1.0). They expect 501 when other
// codings come before a final chunked, even across two fields. CONNECT and upper-case TRACE expect
// 405. TRACE with gzip expects 400, so the coding check comes before the method check. "trace" in
// lower case passes because method names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Heads, RequestRefusal,
    testing::Values(
        TRefusalCase{"NoBody", "GET / HTTP/1.1", 0},
        TRefusalCase{"ContentLength", "POST / HTTP/1.1\r\nContent-Length: 3", 0},
        TRefusalCase{"Http10WithContentLength", "POST / HTTP/1.0\r\nContent-Length: 3", 0},
        TRefusalCase{"Chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked", 0},
        TRefusalCase{"ChunkedInCapitals", "POST / HTTP/1.1\r\nTransfer-Encoding: CHUNKED", 0},
        TRefusalCase{"ChunkedAmongEmptyElements",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: , chunked\t,", 0},
        TRefusalCase{"ChunkedAfterAnEmptyField",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: ,\r\nTransfer-Encoding: chunked", 0},
        TRefusalCase{"NotChunked", "POST / HTTP/1.1\r\nTransfer-Encoding: xchunked", 400},
        TRefusalCase{"Gzip", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip", 400},
        TRefusalCase{"Identity", "POST / HTTP/1.1\r\nTransfer-Encoding: identity", 400},
        TRefusalCase{"ChunkedThenIdentity",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, identity", 400},
        TRefusalCase{"ChunkedThenGzip", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip", 400},
        TRefusalCase{"ChunkedTwice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked", 400},
        TRefusalCase{"ChunkedAroundGzip",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip, chunked", 400},
        TRefusalCase{"ChunkedWithAParameter", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked;x=1",
                     400},
        TRefusalCase{"WithoutComma", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip chunked", 400},
        TRefusalCase{"OnlyCommas", "POST / HTTP/1.1\r\nTransfer-Encoding: , ,", 400},
        TRefusalCase{"GzipWithContentLength",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 3", 400},
        TRefusalCase{"ChunkedInHttp10", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked", 400},
        TRefusalCase{"GzipThenChunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked", 501},
        TRefusalCase{"DeflateThenChunked", "POST / HTTP/1.1\r\nTransfer-Encoding: deflate, chunked",
                     501},
        TRefusalCase{"UnknownThenChunked", "POST / HTTP/1.1\r\nTransfer-Encoding: rot13, chunked",
                     501},
        TRefusalCase{"GzipAndChunkedInTwoFields",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked",
                     501},
        TRefusalCase{"Connect", "CONNECT example.org:443 HTTP/1.1", 405},
        TRefusalCase{"Trace", "TRACE / HTTP/1.1", 405},
        TRefusalCase{"TraceWithABadCoding", "TRACE / HTTP/1.1\r\nTransfer-Encoding: gzip", 400},
        TRefusalCase{"TraceInLowerCase", "trace / HTTP/1.1", 0},
        TRefusalCase{"Put", "PUT / HTTP/1.1\r\nContent-Length: 3", 0},
        TRefusalCase{"Options", "OPTIONS * HTTP/1.1", 0},
        TRefusalCase{"Head", "HEAD / HTTP/1.1", 0}),
    [](const testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

}  // namespace
