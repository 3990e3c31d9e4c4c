// Opening a listening TCP socket on a numeric address and port, for the
// public listener and the admin listener alike.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>

// Resolves `host` (numeric) and `port`, then opens, binds (with address reuse)
// and listens on `acceptor`. Returns the address it listens on (the port
// the system chose for port 0). Throws EHostStartError, naming the address as
// `what` followed by "host:port" ("cannot listen on the admin address ...").
boost::asio::ip::tcp::endpoint ListenOn(boost::asio::ip::tcp::acceptor& acceptor,
                                        const std::string& host, uint16_t port,
                                        const std::string& what);
