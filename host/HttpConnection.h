// THttpConnection: one client connection of the host. It owns its socket,
// and all its work runs on a strand of its own of the server's I/O context,
// one handler at a time. It reads a request (head and whole body, both
// under time limits) and, when the server's call slots admit the call, runs
// the TExtensionCall right there, on the thread that read the request; the
// bytes the extension writes go out from that same thread. When every slot
// is taken the call waits, and the connection runs it on its strand once a
// slot is handed to it. After the answer it either reads the next request
// or closes.
//
// The host answers by itself only when the request cannot be served: 400
// for malformed HTTP, 400, 405 or 501 for a head it refuses
// (RequestRefusal.h), 413 for a body above --max-body, 431 for an oversized
// head, 500 when the extension failed without writing, 503 with Retry-After
// while stopping or when the calls waiting for a slot are at their bound
// (and to a call still waiting for a slot when a stop's drain time ends). A
// call whose client has reset the connection while it waited for a slot is
// dropped unanswered; a client that has only ended its sending side gets
// its answer, and the connection ends after it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/AccessLog.h"
#include "host/ExtensionCall.h"

class THostServer;

class THttpConnection : public std::enable_shared_from_this<THttpConnection>, private TCallOutput {
 public:
  // The largest request head (request line and header fields).
  static constexpr uint32_t kMaxHeadBytes = 16 * 1024;

  // `socket` runs on a strand of the server's I/O context.
  // The server counts the connection from before its construction to its destruction.
  THttpConnection(boost::asio::ip::tcp::socket socket, THostServer& server);
  ~THttpConnection() override;
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;
  void Start();

 private:
  struct TReadCompletion;

  // Reading a request: the head first, then (ReadBody) the whole request.
  void ReadHead();
  void ReadBody();
  // Parses what the buffer holds and reads more until the part being read is there.
  void ParseOrRead();
  void ReadMore();
  void OnRead(boost::beast::error_code error, size_t count);
  void OnHead();
  void OnBody();
  void OnReadFailed(boost::beast::error_code error);

  void StartCall();
  // On the thread that hands a slot to the waiting call.
  void StartWaitingCall();
  void RunCall();
  void DropCall();
  // A waiting call that the stop will not run gets 503.
  void RefuseWaitingCall();
  void FinishCall(uint32_t result);
  void OnAnswerSent(boost::beast::error_code error, size_t bytes, int status, bool keep_alive);
  void AnswerAndClose(boost::beast::http::status status);
  void CloseGracefully();
  void Drain();
  void Close();
  // Sends bytes for a running call, on the call's thread; waits for the
  // client only when it does not take them at once.
  bool Send(std::string_view bytes) override;
  // The access log's file for the answer that begins; its line goes there.
  void TakeLogFile();
  void WriteLogEntry(int status, const std::string& appended_text);

  // The time limit of the read or write in progress; the connection closes
  // when it passes. The timer is moved only when a limit ends earlier than
  // the timer would go off: a later limit, as each request sets, costs no
  // timer operation, and a timer that goes off early is set again.
  void ExpireAfter(std::chrono::steady_clock::duration limit);
  void ExpireNever();
  void WaitForDeadline();
  void OnTimer();

  THostServer& FServer;
  boost::asio::ip::tcp::socket FSocket;
  boost::beast::flat_buffer FBuffer;
  boost::asio::ip::tcp::endpoint FPeer;
  boost::asio::ip::tcp::endpoint FLocal;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> FParser;
  bool FReadingBody = false;
  std::unique_ptr<TExtensionCall> FCall;
  std::string FOutgoing;                     // the bytes of the answer being sent
  uint64_t FBytesSent = 0;                   // of the current answer
  std::shared_ptr<TAccessLogFile> FLogFile;  // null without an access log
  bool FFirstRequest = true;
  // When the current request's head was read; unset before it is.
  std::optional<std::chrono::steady_clock::time_point> FHeadRead;
  std::array<char, 4096> FDrainBuffer{};

  boost::asio::steady_timer FTimer;
  std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
  // When the timer goes off; max while no wait is pending.
  std::chrono::steady_clock::time_point FTimerDue = std::chrono::steady_clock::time_point::max();
};
