#include "server/RefConnection.h"

#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>

#include "remote/HalvernSockets.h"
#include "server/RefServer.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// The most bytes one read asks the socket for. The first read of a message
// asks for less: most messages are small, and a connection that waits for
// its next command should not hold a large buffer meanwhile.
constexpr size_t kFirstReadPiece = 4 * 1024;
constexpr size_t kReadPiece = 64 * 1024;

std::string PeerText(const tcp::socket& socket) {
  beast::error_code ignored;
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// The text the server logs for a failed socket, with the code its peers know.
std::string SocketErrorText(beast::error_code error) {
  if (error == beast::error::timeout) return EHalvernSocketError(kSocketErrorTimedOut).what();
  if (error.category() == boost::system::system_category()) {
    return EHalvernSocketError(SocketErrorFromErrno(error.value())).what();
  }
  return error.message();
}

}  // namespace

TRefConnection::TRefConnection(tcp::socket socket, TRefServer& server)
    : FServer(server),
      FContext(server.Context()),
      FStream(std::move(socket)),
      FStrand(FStream.get_executor()),
      FCommands(FContext, PeerText(FStream.socket())) {
  beast::error_code ignored;
  // Answers leave in one write each; waiting to merge them only adds latency.
  FStream.socket().set_option(tcp::no_delay(true), ignored);
}

TRefConnection::~TRefConnection() {
  FServer.ConnectionClosed();
}

void TRefConnection::Start() {
  asio::dispatch(FStrand, [self = shared_from_this()] { self->WaitForCommand(); });
}

void TRefConnection::WaitForCommand() {
  FScanner.reset();
  FGatheringRequest = false;
  Gather();
}

void TRefConnection::WaitForRequest() {
  FScanner = TRefMessageScanner::ForRequest(FContext.MaxRequestBytes);
  FGatheringRequest = true;
  FMessageBegan = std::chrono::steady_clock::now();
  Gather();
}

void TRefConnection::Gather() {
  if (!FScanner) {
    if (FBuffer.empty()) return ReadMore();
    const uint8_t command = FBuffer.front();
    if (command == kRefCommandEnd) return Close();
    if (!RefIsCommand(command)) {
      FCommands.Log("connection dropped: unknown command " + std::to_string(command));
      return Close();
    }
    FScanner = TRefMessageScanner::ForCommand(command);
    FMessageBegan = std::chrono::steady_clock::now();
  }
  std::optional<size_t> size;
  try {
    size = FScanner->Scan(FBuffer);
  } catch (const EHalvernReadLimitError& error) {
    FCommands.Log("connection dropped, too much data: " + std::string(error.what()));
    return Close();
  } catch (const std::exception& error) {
    FCommands.Log("connection dropped, unreadable data: " + std::string(error.what()));
    return Close();
  }
  if (!size) return ReadMore();
  HandOver(*size);
}

void TRefConnection::ReadMore() {
  // The rest of a message gets the same pause as the wait for it, and all of
  // it the read time-out.
  const auto now = std::chrono::steady_clock::now();
  const auto idle_end = now + FContext.IdleTimeOut;
  FStream.expires_at(FScanner ? std::min(idle_end, FMessageBegan + FContext.ReadTimeOut)
                              : idle_end);
  const size_t filled = FBuffer.size();
  const size_t piece = filled == 0 ? kFirstReadPiece : kReadPiece;
  FBuffer.resize(filled + piece);
  FStream.async_read_some(
      asio::buffer(FBuffer.data() + filled, piece),
      [self = shared_from_this(), filled](beast::error_code error, size_t count) {
        self->FBuffer.resize(filled + count);
        self->OnRead(error, count);
      });
}

void TRefConnection::OnRead(beast::error_code error, size_t) {
  if (error) return Drop(error);
  Gather();
}

void TRefConnection::HandOver(size_t size) {
  std::vector<uint8_t> message;
  if (size == FBuffer.size()) {
    message = std::move(FBuffer);
    FBuffer.clear();
  } else {
    message.assign(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(size));
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(size));
  }
  const bool request = FGatheringRequest;
  FScanner.reset();
  FGatheringRequest = false;
  // No deadline while the command runs: the worker takes the time it needs.
  FStream.expires_never();
  asio::post(FServer.Workers(), [self = shared_from_this(), message = std::move(message),
                                 request]() mutable { self->Run(std::move(message), request); });
}

void TRefConnection::Run(std::vector<uint8_t> message, bool request) {
  TRefAnswer answer =
      request ? FCommands.AnswerRequest(std::move(message)) : FCommands.Run(std::move(message));
  asio::post(FStrand, [self = shared_from_this(), answer = std::move(answer)]() mutable {
    self->Send(std::move(answer));
  });
}

void TRefConnection::Send(TRefAnswer answer) {
  if (answer.Next == TRefNext::Close) return Close();
  FOutgoing = std::move(answer.Bytes);
  FStream.expires_after(FContext.ReadTimeOut);
  asio::async_write(FStream, asio::buffer(FOutgoing),
                    [self = shared_from_this(), next = answer.Next](
                        beast::error_code error, size_t) { self->OnSent(error, next); });
}

void TRefConnection::OnSent(beast::error_code error, TRefNext next) {
  FOutgoing.clear();
  if (error) return Drop(error);
  if (next == TRefNext::Request) return WaitForRequest();
  WaitForCommand();
}

void TRefConnection::Drop(beast::error_code error) {
  // A peer that closed without the end byte is owed nothing, and a stop
  // cancels the waits of its own accord.
  if (error != asio::error::eof && error != asio::error::operation_aborted) {
    FCommands.Log("connection dropped: " + SocketErrorText(error));
  }
  Close();
}

void TRefConnection::Close() {
  beast::error_code ignored;
  FStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  FStream.close();
}
