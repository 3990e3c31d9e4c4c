// Builds the host's request objects from raw HTTP text, for in-process tests.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "host/ServerVariables.h"

// The whole text goes to the parser in one put call, so it must hold a complete request; if the
// parser reports an error or still expects bytes, this throws and puts the text in the message.
inline THttpRequest ParseRequestText(const std::string& raw) {
  boost::beast::http::request_parser<boost::beast::http::string_body> parser;
  // Eager mode lets the single put read past the header into the body; without it, put can stop
  // after the head and is_done stays false for any request that has a body.
  parser.eager(true);
  // 16 * 1024 * 1024 = 16777216 bytes is the largest body these tests can parse.
  parser.body_limit(16 * 1024 * 1024);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(raw), error);
  if (error || !parser.is_done()) throw std::runtime_error("not a complete request: " + raw);
  return parser.release();
}

// A call from 192.0.2.10:40000 to 127.0.0.1:8080.
inline TCallRequest CallRequestOf(
    const std::string& raw,
    const std::optional<boost::asio::ip::address>& trusted_proxy = std::nullopt) {
  using boost::asio::ip::make_address;
  using boost::asio::ip::tcp;
  // The optional proxy is passed on unchanged.
  return MakeCallRequest(ParseRequestText(raw), tcp::endpoint(make_address("192.0.2.10"), 40000),
                         tcp::endpoint(make_address("127.0.0.1"), 8080), trusted_proxy);
}
