#include "server/RefConnection.h"

#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>

#include "remote/HalvernSockets.h"
#include "server/RefServer.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The most bytes one read asks the socket for. The first read of a message
// asks for less: most messages are small, and a connection that waits for
// its next command should not hold a large buffer meanwhile.
constexpr size_t kFirstReadPiece = 4 * 1024;
constexpr size_t kReadPiece = 64 * 1024;

std::string PeerText(const tcp::socket& socket) {
  error_code ignored;
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// The text the server logs for a failed socket, with the code its peers know.
std::string SocketErrorText(error_code error) {
  if (error.category() == boost::system::system_category()) {
    return EHalvernSocketError(SocketErrorFromErrno(error.value())).what();
  }
  return error.message();
}

}  // namespace

TRefConnection::TRefConnection(tcp::socket socket, TRefServer& server)
    : FServer(server),
      FContext(server.Context()),
      FSocket(std::move(socket)),
      FTimer(FSocket.get_executor()),
      FCommands(FContext, PeerText(FSocket)) {
  error_code ignored;
  // Answers leave in one write each; waiting to merge them only adds latency.
  FSocket.set_option(tcp::no_delay(true), ignored);
  // A send takes what the socket takes at once and never waits (Send).
  FSocket.non_blocking(true, ignored);
}

TRefConnection::~TRefConnection() {
  FServer.ConnectionClosed();
}

void TRefConnection::Start() {
  asio::dispatch(FSocket.get_executor(), [self = shared_from_this()] {
    self->Expect(TRefNext::Command);
    self->Gather();
  });
}

void TRefConnection::Expect(TRefNext next) {
  FGatheringRequest = next == TRefNext::Request;
  if (!FGatheringRequest) {
    FScanner.reset();
    return;
  }
  FScanner = TRefMessageScanner::ForRequest(FContext.MaxRequestBytes);
  FMessageBegan = TClock::now();
}

void TRefConnection::Gather() {
  // The whole messages that have arrived are answered one after another in
  // this loop, not by calls into each other, so that a client that sends
  // thousands at once costs no stack.
  for (;;) {
    const std::span<const uint8_t> pending(FBuffer.data() + FStart, FBuffer.size() - FStart);
    if (!FScanner) {
      if (pending.empty()) return ReadMore();
      const uint8_t command = pending.front();
      if (command == kRefCommandEnd) return Close();
      if (!RefIsCommand(command)) {
        FCommands.Log("connection dropped: unknown command " + std::to_string(command));
        return Close();
      }
      FScanner = TRefMessageScanner::ForCommand(command);
      FMessageBegan = TClock::now();
    }
    std::optional<size_t> size;
    try {
      size = FScanner->Scan(pending);
    } catch (const EHalvernReadLimitError& error) {
      FCommands.Log("connection dropped, too much data: " + std::string(error.what()));
      return Close();
    } catch (const std::exception& error) {
      FCommands.Log("connection dropped, unreadable data: " + std::string(error.what()));
      return Close();
    }
    if (!size) return ReadMore();
    if (!Answer(*size)) return;
  }
}

void TRefConnection::ReadMore() {
  // The rest of a message gets the same pause as the wait for it, and all of
  // it the read time-out.
  const auto idle_end = TClock::now() + FContext.IdleTimeOut;
  SetDeadline(FScanner ? std::min(idle_end, FMessageBegan + FContext.ReadTimeOut) : idle_end);
  FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
  FStart = 0;
  const size_t filled = FBuffer.size();
  const size_t piece = filled == 0 ? kFirstReadPiece : kReadPiece;
  FBuffer.resize(filled + piece);
  FSocket.async_read_some(asio::buffer(FBuffer.data() + filled, piece),
                          [self = shared_from_this(), filled](error_code error, size_t count) {
                            self->FBuffer.resize(filled + count);
                            self->OnRead(error, count);
                          });
}

void TRefConnection::OnRead(error_code error, size_t) {
  if (error) return Drop(error);
  Gather();
}

bool TRefConnection::Answer(size_t size) {
  std::vector<uint8_t> message;
  if (FStart == 0 && size == FBuffer.size()) {
    message = std::move(FBuffer);
    FBuffer.clear();
  } else {
    const auto begin = FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart);
    message.assign(begin, begin + static_cast<std::ptrdiff_t>(size));
    FStart += size;
  }
  const bool request = FGatheringRequest;
  // No deadline while the command runs: it takes the time it needs.
  SetDeadline(TClock::time_point::max());
  return Send(request ? FCommands.AnswerRequest(std::move(message))
                      : FCommands.Run(std::move(message)));
}

bool TRefConnection::Send(TRefAnswer answer) {
  if (answer.Next == TRefNext::Close) {
    Close();
    return false;
  }
  // Most answers fit into the socket's buffer and leave at once, with no
  // wait; only the rest of a larger one waits for the client to take it.
  error_code error;
  const size_t sent = FSocket.send(asio::buffer(answer.Bytes), 0, error);
  if (error == asio::error::would_block || error == asio::error::try_again) error = {};
  if (error) {
    Drop(error);
    return false;
  }
  if (sent == answer.Bytes.size()) {
    Expect(answer.Next);
    return true;
  }
  FOutgoing.assign(answer.Bytes.begin() + static_cast<std::ptrdiff_t>(sent), answer.Bytes.end());
  SetDeadline(TClock::now() + FContext.ReadTimeOut);
  asio::async_write(FSocket, asio::buffer(FOutgoing),
                    [self = shared_from_this(), next = answer.Next](
                        error_code write_error, size_t) { self->OnSent(write_error, next); });
  return false;
}

void TRefConnection::OnSent(error_code error, TRefNext next) {
  FOutgoing.clear();
  if (error) return Drop(error);
  Expect(next);
  Gather();
}

void TRefConnection::SetDeadline(TClock::time_point deadline) {
  FDeadline = deadline;
  // A later deadline waits until the timer wakes at the earlier one.
  if (deadline < FWakeTime) WakeAt(deadline);
}

void TRefConnection::WakeAt(TClock::time_point time) {
  FWakeTime = time;
  // Moving a waiting timer ends its wait with operation_aborted.
  FTimer.expires_at(time);
  FTimer.async_wait([self = shared_from_this()](error_code error) { self->OnTimer(error); });
}

void TRefConnection::OnTimer(error_code error) {
  if (error == asio::error::operation_aborted) return;
  FWakeTime = TClock::time_point::max();
  if (FDeadline == TClock::time_point::max()) return;
  if (TClock::now() < FDeadline) return WakeAt(FDeadline);
  Drop(asio::error::timed_out);
}

void TRefConnection::Drop(error_code error) {
  // A peer that closed without the end byte is owed nothing, and a stop
  // cancels the waits of its own accord.
  if (error != asio::error::eof && error != asio::error::operation_aborted) {
    FCommands.Log("connection dropped: " + SocketErrorText(error));
  }
  Close();
}

void TRefConnection::Close() {
  error_code ignored;
  FSocket.shutdown(tcp::socket::shutdown_send, ignored);
  // Ends the waits of the socket and the timer, and with them the last
  // references to the connection.
  FSocket.close(ignored);
  FTimer.cancel();
  FDeadline = TClock::time_point::max();
}
