// TCallRequest: one complete HTTP request as the host hands it to the
// extension, with the connection's two ends; and the server variables the
// extension can ask for about it (SCRIPT_NAME, QUERY_STRING, REMOTE_ADDR,
// HTTP_USER_AGENT, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

using THttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct TCallRequest {
  THttpRequest Message;
  boost::asio::ip::tcp::endpoint Peer;   // the other end of the connection
  boost::asio::ip::tcp::endpoint Local;  // the address and port the client connected to
  std::string Path;                      // the target without its query ("/app/page")
  std::string Query;                     // after the first "?", not decoded; "" when none
  std::string ClientAddress;  // REMOTE_ADDR: the peer, or the client behind a trusted proxy
};

// Fills Path, Query and ClientAddress from the message and the two ends.
TCallRequest MakeCallRequest(THttpRequest message, const boost::asio::ip::tcp::endpoint& peer,
                             const boost::asio::ip::tcp::endpoint& local,
                             const std::optional<boost::asio::ip::address>& trusted_proxy);

// Splits a request target into path and query. An absolute target
// ("http://host/path?q") loses its scheme and authority.
void SplitTarget(std::string_view target, std::string& path, std::string& query);

// The client's address: the peer's, unless the peer is the trusted proxy and
// the last entry of X-Forwarded-For is an IP address; then that one.
std::string ClientAddressOf(const boost::asio::ip::address& peer,
                            const boost::beast::http::fields& fields,
                            const std::optional<boost::asio::ip::address>& trusted_proxy);

// An address as text, IPv4-mapped IPv6 addresses in their IPv4 form.
std::string AddressText(const boost::asio::ip::address& address);

// The value of a server variable; empty optional when the host does not know the name.
// Request headers are "HTTP_" and the header's name in upper case with "-" as "_";
// a header sent more than once gives its values joined by ", ".
std::optional<std::string> ServerVariable(const TCallRequest& request, std::string_view name);
