#include "host/ListeningSocket.h"

#include "host/HostServer.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

tcp::endpoint ListenOn(tcp::acceptor& acceptor, const std::string& host, uint16_t port,
                       const std::string& what) {
  boost::system::error_code error;
  tcp::resolver resolver(acceptor.get_executor());
  const auto endpoints = resolver.resolve(
      host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
  const std::string where = what + host + ":" + std::to_string(port);
  if (error || endpoints.empty()) {
    throw EHostStartError("cannot resolve " + where + ": " + error.message());
  }
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  tcp::endpoint local;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) local = acceptor.local_endpoint(error);
  if (error) throw EHostStartError("cannot listen on " + where + ": " + error.message());
  return local;
}
