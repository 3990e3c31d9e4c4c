// THttpConnection: one client connection of the host. It reads a request
// (head and whole body, both under time limits), hands it to a worker
// thread as a TExtensionCall, sends what the extension wrote, and then
// either reads the next request or closes. The host answers by itself only
// when the request cannot be served: 400 for malformed HTTP, 400, 405 or
// 501 for a head it refuses (RequestRefusal.h), 413 for a body above
// --max-body, 431 for an oversized head, 500 when the extension failed
// without writing, 503 with Retry-After while stopping or when the calls
// waiting for a worker are at their bound. A call whose client has reset
// the connection before a worker takes it is dropped unanswered; a client
// that has only ended its sending side gets its answer, and the connection
// ends after it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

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
  void ReadHead();
  void OnHead(boost::beast::error_code error);
  void ReadBody();
  void OnBody(boost::beast::error_code error);
  void OnReadFailed(boost::beast::error_code error);
  void StartCall();
  void RunCall();  // on a worker thread
  void DropCall();
  void FinishCall(uint32_t result);
  void OnAnswerSent(boost::beast::error_code error, size_t bytes, int status, bool keep_alive);
  void AnswerAndClose(boost::beast::http::status status);
  void CloseGracefully();
  void Drain();
  void Close();
  // Sends bytes for a running call; called on the worker thread, waits for the strand.
  bool Send(std::string_view bytes) override;
  void WriteLogEntry(int status, const std::string& appended_text);

  THostServer& FServer;
  boost::beast::tcp_stream FStream;
  boost::beast::flat_buffer FBuffer;
  boost::asio::ip::tcp::endpoint FPeer;
  boost::asio::ip::tcp::endpoint FLocal;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> FParser;
  std::unique_ptr<TExtensionCall> FCall;
  std::string FOutgoing;    // the bytes of the write in progress
  uint64_t FBytesSent = 0;  // of the current answer
  bool FFirstRequest = true;
  std::array<char, 4096> FDrainBuffer{};
};
