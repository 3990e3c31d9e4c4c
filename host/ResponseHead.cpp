#include "host/ResponseHead.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace http = boost::beast::http;

void TResponseHead::Feed(std::string_view bytes) {
  if (FGaveUp) return;
  if (FComplete) {
    FBodyBytes += bytes.size();
    return;
  }
  // The end marker may straddle two writes: search from three bytes before the new ones.
  const size_t search_from = FHead.size() >= 3 ? FHead.size() - 3 : 0;
  const size_t take = std::min(bytes.size(), kMaxHeadBytes - FHead.size());
  FHead.append(bytes.substr(0, take));
  const size_t end = FHead.find("\r\n\r\n", search_from);
  if (end != std::string::npos) {
    const size_t head_size = end + 4;
    FBodyBytes = (FHead.size() - head_size) + (bytes.size() - take);
    FHead.resize(head_size);
    FComplete = true;
    Parse();
  } else if (FHead.size() >= kMaxHeadBytes) {
    FGaveUp = true;
  }
}

void TResponseHead::Parse() {
  http::response_parser<http::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
  parser.eager(false);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(FHead.data(), FHead.size()), error);
  if (error && error != http::error::need_more) return;
  if (!parser.is_header_done()) return;
  FValid = true;
  FStatus = static_cast<int>(parser.get().result_int());
  if (const auto length = parser.content_length()) FContentLength = *length;
  FHeadKeepAlive = parser.get().keep_alive();
  FTransferEncoding = parser.get().find(http::field::transfer_encoding) != parser.get().end();
}

bool TResponseHead::AllowsKeepAlive() const {
  return FValid && FHeadKeepAlive && FContentLength.has_value() && FBodyBytes == *FContentLength;
}
