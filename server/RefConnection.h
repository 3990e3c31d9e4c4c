// TRefConnection: one client connection of the reference server, served
// event-driven on the server's I/O thread.
//
// The connection gathers each message of its client (a command byte and
// its values; after a call's first status, the call's request) into a
// buffer, and hands a message to a worker only once it is whole
// (TRefMessageScanner finds where it ends). The worker runs the command
// (TRefCommands); its answer goes out in one piece, and the connection
// waits for the next command. A client that says nothing, or stops within
// a message, holds its socket and buffer, never a worker.
//
// The next command must begin within the idle time-out. Within a message no
// pause may pass the idle time-out either, and the whole message must be
// there within the read time-out of its first byte; an answer must be taken
// within the read time-out. A connection may carry several exchanges; it
// ends at byte 0, when the peer closes, when the peer sends something that
// is not a command or a message that cannot be read, at a deadline, or when
// a message passes its cap: the login's texts are taken only up to
// kRefMaxLoginTextUnits each and a call's request only up to the context's
// MaxRequestBytes, so no client makes the server hold more than that.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "server/RefCommands.h"
#include "server/RefMessageScanner.h"

class TRefServer;

class TRefConnection : public std::enable_shared_from_this<TRefConnection> {
 public:
  // `socket` runs on a strand of the server's I/O context. The server counts
  // the connection from before its construction to its destruction.
  TRefConnection(boost::asio::ip::tcp::socket socket, TRefServer& server);
  ~TRefConnection();
  TRefConnection(const TRefConnection&) = delete;
  TRefConnection& operator=(const TRefConnection&) = delete;
  void Start();

 private:
  void WaitForCommand();
  void WaitForRequest();
  // Looks at what has arrived: reads more, or hands a whole message over.
  void Gather();
  void ReadMore();
  void OnRead(boost::beast::error_code error, size_t count);
  // On the strand: the first `size` bytes of the buffer go to a worker.
  void HandOver(size_t size);
  void Run(std::vector<uint8_t> message, bool request);  // on a worker
  void Send(TRefAnswer answer);
  void OnSent(boost::beast::error_code error, TRefNext next);
  void Drop(boost::beast::error_code error);
  void Close();

  TRefServer& FServer;
  const TRefConnectionContext& FContext;
  boost::beast::tcp_stream FStream;
  // The connection's strand, kept apart so that a worker may post to it.
  const boost::asio::any_io_executor FStrand;
  TRefCommands FCommands;
  // Bytes received and not yet handed over.
  std::vector<uint8_t> FBuffer;
  // The end of the message being gathered; none before the next command.
  std::optional<TRefMessageScanner> FScanner;
  bool FGatheringRequest = false;
  std::chrono::steady_clock::time_point FMessageBegan;
  std::vector<uint8_t> FOutgoing;
};
