// TRefConnection: one client connection of the reference server, served
// event-driven on the server's I/O threads.
//
// The connection gathers each message of its client (a command byte and
// its values; after a call's first status, the call's request) into a
// buffer, and runs a message's command only once the message is whole
// (TRefMessageScanner finds where it ends), on the thread whose read
// completed it. The command (TRefCommands) composes its answer, which goes
// out in one piece, and the connection waits for the next command. A
// client that says nothing, or stops within a message, holds its socket and
// buffer, never a thread.
//
// The next command must begin within the idle time-out. Within a message no
// pause may pass the idle time-out either, and the whole message must be
// there within the read time-out of its first byte; an answer must be taken
// within the read time-out. One timer watches these deadlines lazily:
// moving a deadline only writes it down, and the timer, when it wakes
// before the deadline, sleeps again until it; so an exchange costs no timer
// work. A connection may carry several exchanges; it ends at byte 0, when
// the peer closes, when the peer sends something that is not a command or
// a message that cannot be read, at a deadline, or when a message passes
// its cap: the login's texts are taken only up to kRefMaxLoginTextUnits
// each and a call's request only up to the context's MaxRequestBytes, so no
// client makes the server hold more than that.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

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
  using TClock = std::chrono::steady_clock;

  // What the connection waits for next: a command, or a call's request.
  void Expect(TRefNext next);
  // Answers the whole messages that have arrived, then reads more.
  void Gather();
  void ReadMore();
  void OnRead(boost::system::error_code error, size_t count);
  // Runs the command of the message in the `size` bytes from FStart and
  // sends its answer; true when the connection may take its next message
  // at once.
  bool Answer(size_t size);
  // True when the answer left whole at once; otherwise the rest is under
  // way, or the connection ends.
  bool Send(TRefAnswer answer);
  void OnSent(boost::system::error_code error, TRefNext next);
  // The connection ends at `deadline` unless it is moved; TClock::time_point::max() for none.
  void SetDeadline(TClock::time_point deadline);
  void WakeAt(TClock::time_point time);
  void OnTimer(boost::system::error_code error);
  void Drop(boost::system::error_code error);
  void Close();

  TRefServer& FServer;
  const TRefConnectionContext& FContext;
  // The socket and the timer share the connection's strand: its reads,
  // writes and deadlines never run at once.
  boost::asio::ip::tcp::socket FSocket;
  boost::asio::steady_timer FTimer;
  TClock::time_point FDeadline = TClock::time_point::max();
  // When the timer wakes next; max() while it does not wait.
  TClock::time_point FWakeTime = TClock::time_point::max();
  TRefCommands FCommands;
  // Bytes received; those before FStart are answered already.
  std::vector<uint8_t> FBuffer;
  size_t FStart = 0;
  // The end of the message being gathered; none before the next command.
  std::optional<TRefMessageScanner> FScanner;
  bool FGatheringRequest = false;
  TClock::time_point FMessageBegan;
  // The part of an answer that the socket did not take at once.
  std::vector<uint8_t> FOutgoing;
};
