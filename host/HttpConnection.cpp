#include "host/HttpConnection.h"

#include <poll.h>

#include <cerrno>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "host/HostServer.h"
#include "host/RequestRefusal.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request body must arrive within this time once its head is read.
constexpr auto kBodyTimeout = std::chrono::seconds(60);
// A client must take each piece of an answer within this time.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// After the host has sent its last byte, it reads and drops what the client
// still sends for this long, so that the client sees the answer rather than a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);

// When a client refused with 503 (busy or stopping) may try again.
constexpr int kRetryAfterSeconds = 5;

// The fields an answer of the host needs besides its length and type.
std::string StatusFields(http::status status) {
  if (status == http::status::service_unavailable) {
    return "Retry-After: " + std::to_string(kRetryAfterSeconds) + "\r\n";
  }
  if (status == http::status::method_not_allowed) {
    return std::string("Allow: ") + kServedMethods + "\r\n";
  }
  return std::string();
}

// The host's own short answers; each closes the connection.
std::string HostAnswer(http::status status) {
  const auto reason = http::obsolete_reason(status);
  const std::string text(reason.data(), reason.size());
  const std::string body = text + "\n";
  return "HTTP/1.1 " + std::to_string(static_cast<unsigned>(status)) + " " + text +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + StatusFields(status) + "Connection: close\r\n\r\n" +
         body;
}

// Whether the client has reset the connection: it no longer waits for an
// answer. A client that has only ended its sending side may still be
// reading; a client that closed altogether looks the same until the host
// writes to it, so both get their answer.
bool PeerReset(int descriptor) {
  pollfd peer{descriptor, 0, 0};
  return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLHUP | POLLERR)) != 0;
}

// Sends what the socket takes without waiting for it (the socket does not
// block); the count sent. A full socket is no error.
size_t SendWithoutWaiting(tcp::socket& socket, std::string_view bytes, beast::error_code& error) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    sent += socket.send(asio::buffer(bytes.data() + sent, bytes.size() - sent), 0, error);
    if (error == asio::error::would_block) {
      error = {};
      break;
    }
    if (error) break;
  }
  return sent;
}

// Waits until the socket may take more bytes or has failed (the next send
// tells which); false once the deadline has passed.
bool WaitUntilWritable(int descriptor, std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd peer{descriptor, POLLOUT, 0};
  const int ready = poll(&peer, 1, static_cast<int>(left.count()));
  return ready > 0 || (ready < 0 && errno == EINTR);
}

bool IsCallSuccess(uint32_t result) {
  return result == HSE_STATUS_SUCCESS || result == HSE_STATUS_SUCCESS_AND_KEEP_CONN;
}

bool AsksForContinue(const THttpRequest& message) {
  const auto expect = message[http::field::expect];
  return message.version() >= 11 && beast::iequals(expect, "100-continue");
}

}  // namespace

// The completion of a read that a handler of the connection starts as its
// last step. Marked as a continuation of that handler, a read that finds
// its bytes already there completes on the same thread once the handler
// has returned, instead of waking another thread for it.
struct THttpConnection::TReadCompletion {
  std::shared_ptr<THttpConnection> Connection;
  void operator()(beast::error_code error, size_t count) const { Connection->OnRead(error, count); }
  friend bool asio_handler_is_continuation(TReadCompletion*) { return true; }
};

THttpConnection::THttpConnection(tcp::socket socket, THostServer& server)
    : FServer(server), FSocket(std::move(socket)), FTimer(FSocket.get_executor()) {
  beast::error_code ignored;
  // Answers leave in as few writes as possible; waiting to merge them only adds latency.
  FSocket.set_option(tcp::no_delay(true), ignored);
  // A call's thread sends without waiting and waits itself only when the
  // client does not take the bytes (SendWithoutWaiting, WaitUntilWritable).
  FSocket.non_blocking(true, ignored);
  FPeer = FSocket.remote_endpoint(ignored);
  FLocal = FSocket.local_endpoint(ignored);
}

THttpConnection::~THttpConnection() {
  FServer.ConnectionClosed();
}

void THttpConnection::Start() {
  asio::dispatch(FSocket.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
}

void THttpConnection::ReadHead() {
  const THostOptions& options = FServer.Options();
  FParser.emplace();
  FParser->header_limit(kMaxHeadBytes);
  FParser->body_limit(options.MaxBody);
  FParser->eager(false);  // stop after the head: it is looked at before the body is read
  FReadingBody = false;
  FHeadRead.reset();
  ExpireAfter(std::chrono::seconds(FFirstRequest ? options.HeaderTimeoutSeconds
                                                 : options.KeepAliveTimeoutSeconds));
  ParseOrRead();
}

void THttpConnection::ReadBody() {
  FParser->eager(true);
  FReadingBody = true;
  ExpireAfter(kBodyTimeout);
  ParseOrRead();
}

void THttpConnection::ParseOrRead() {
  for (;;) {
    const bool done = FReadingBody ? FParser->is_done() : FParser->is_header_done();
    if (done) return FReadingBody ? OnBody() : OnHead();
    beast::error_code error = http::error::need_more;
    if (FBuffer.size() > 0) FBuffer.consume(FParser->put(FBuffer.data(), error));
    if (error == http::error::need_more) return ReadMore();
    if (error) return OnReadFailed(error);
  }
}

void THttpConnection::ReadMore() {
  FSocket.async_read_some(FBuffer.prepare(beast::read_size(FBuffer, 64 * 1024)),
                          TReadCompletion{shared_from_this()});
}

void THttpConnection::OnRead(beast::error_code error, size_t count) {
  FBuffer.commit(count);
  if (error == asio::error::eof) {
    // The client ended its sending side: a request cut short, or none.
    if (!FParser->got_some()) return OnReadFailed(http::error::end_of_stream);
    FParser->put_eof(error);
    if (!error && !FParser->is_done()) error = http::error::partial_message;
  }
  if (error) return OnReadFailed(error);
  ParseOrRead();
}

void THttpConnection::OnHead() {
  FHeadRead = std::chrono::steady_clock::now();
  if (const auto refusal = RefusalOf(FParser->get())) return AnswerAndClose(*refusal);
  if (FServer.Stopping()) return AnswerAndClose(http::status::service_unavailable);
  if (FParser->is_done()) return StartCall();
  if (!AsksForContinue(FParser->get())) return ReadBody();
  static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  ExpireAfter(kWriteTimeout);
  asio::async_write(FSocket, asio::buffer(kContinue),
                    [self = shared_from_this()](beast::error_code write_error, size_t) {
                      if (write_error) return self->Close();
                      self->ReadBody();
                    });
}

void THttpConnection::OnBody() {
  if (FServer.Stopping()) return AnswerAndClose(http::status::service_unavailable);
  StartCall();
}

void THttpConnection::OnReadFailed(beast::error_code error) {
  if (error == http::error::body_limit) return AnswerAndClose(http::status::payload_too_large);
  if (error == http::error::header_limit) {
    return AnswerAndClose(http::status::request_header_fields_too_large);
  }
  // The client went away, stopped talking, or the request ended early: nothing to answer.
  const bool malformed =
      error.category() == http::make_error_code(http::error::bad_target).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message;
  if (!malformed) return Close();
  AnswerAndClose(http::status::bad_request);
}

void THttpConnection::StartCall() {
  // A call that finds every slot taken waits, and its connection runs it
  // once a slot is handed to it. Calls beyond the queue's bound would each
  // hold a connection and a body while they wait; the client is told to
  // come back instead.
  const TCallAdmission admission =
      FServer.CallSlots().Admit([self = shared_from_this()] { self->StartWaitingCall(); });
  if (admission == TCallAdmission::Refused) {
    FServer.Metrics().CountQueueFull();
    return AnswerAndClose(http::status::service_unavailable);
  }
  ExpireNever();
  FServer.AnswerBegins();
  TakeLogFile();
  FBytesSent = 0;
  TCallOutput& output = *this;
  FCall = std::make_unique<TExtensionCall>(
      MakeCallRequest(FParser->release(), FPeer, FLocal, FServer.Options().TrustedProxy), output);
  FParser.reset();
  // A waiting call starts on this strand, so not before this handler has returned.
  if (admission == TCallAdmission::Run) RunCall();
}

void THttpConnection::StartWaitingCall() {
  asio::post(FSocket.get_executor(), [self = shared_from_this()] {
    // No read is pending on the connection while its call waits, so the
    // I/O loop has not seen a reset; the socket is asked once.
    if (self->FServer.DrainEnded()) return self->RefuseWaitingCall();
    if (PeerReset(self->FSocket.native_handle())) {
      self->FServer.CallSlots().Release();
      return self->DropCall();
    }
    self->RunCall();
  });
}

void THttpConnection::RunCall() {
  uint32_t result = HSE_STATUS_ERROR;
  if (!FServer.CallExtension(FCall->ControlBlock(), result)) result = HSE_STATUS_ERROR;
  FServer.CallSlots().Release();
  FinishCall(result);
}

bool THttpConnection::Send(std::string_view bytes) {
  // The call runs on this connection's strand with no other operation
  // pending, so the socket is this thread's alone until the call returns.
  const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
  for (;;) {
    beast::error_code error;
    const size_t count = SendWithoutWaiting(FSocket, bytes, error);
    FBytesSent += count;
    bytes.remove_prefix(count);
    if (error) return false;
    if (bytes.empty()) return true;
    if (!WaitUntilWritable(FSocket.native_handle(), deadline)) return false;
  }
}

void THttpConnection::FinishCall(uint32_t result) {
  int status = FCall->ResponseHead().Status();
  bool keep_alive = false;
  if (FCall->BytesWritten() == 0) {
    // The extension failed or forgot to answer; the client still gets one.
    FOutgoing = HostAnswer(http::status::internal_server_error);
    status = 500;
    FServer.Metrics().CountRefusal(status);
  } else {
    const bool complete = IsCallSuccess(result) && !FCall->OutputFailed();
    FCall->FinishAnswer(complete);
    FOutgoing = FCall->TakeUnsent();
    // An HTTP/1.0 client keeps the connection only when the answer says so,
    // which the host does not add; it closes for such a client.
    const THttpRequest& request = FCall->Request().Message;
    keep_alive = complete && FCall->Framing().AllowsKeepAlive() && request.version() >= 11 &&
                 request.keep_alive() && !FServer.Stopping();
  }
  if (FCall->OutputFailed()) {
    OnAnswerSent(asio::error::broken_pipe, 0, status, false);
    return;
  }
  // Mostly the socket takes the whole answer at once; what it does not
  // take yet is written while this thread goes back to the I/O loop.
  beast::error_code error;
  const size_t count = SendWithoutWaiting(FSocket, FOutgoing, error);
  if (error || count == FOutgoing.size()) return OnAnswerSent(error, count, status, keep_alive);
  FBytesSent += count;
  ExpireAfter(kWriteTimeout);
  asio::async_write(
      FSocket, asio::buffer(FOutgoing.data() + count, FOutgoing.size() - count),
      [self = shared_from_this(), status, keep_alive](beast::error_code write_error, size_t rest) {
        self->OnAnswerSent(write_error, rest, status, keep_alive);
      });
}

void THttpConnection::OnAnswerSent(beast::error_code error, size_t bytes, int status,
                                   bool keep_alive) {
  FBytesSent += bytes;
  if (FHeadRead) FServer.Metrics().ObserveRequest(std::chrono::steady_clock::now() - *FHeadRead);
  WriteLogEntry(status, FCall->AppendedText());
  FCall.reset();
  FOutgoing.clear();
  FServer.AnswerEnds();
  if (error) return Close();
  if (!keep_alive) return CloseGracefully();
  FFirstRequest = false;
  if (FBuffer.size() == 0) return ReadHead();
  // A request the client sent behind this one is already here. It is served
  // from a handler of its own: served from this one, a client that sends
  // thousands at once would have them nest on this thread's stack.
  asio::post(FSocket.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
}

void THttpConnection::DropCall() {
  // Logged without a status: the call never reached the extension.
  WriteLogEntry(0, std::string());
  FCall.reset();
  FServer.AnswerEnds();
  Close();
}

void THttpConnection::RefuseWaitingCall() {
  // The 503 is an answer in flight of its own; the call's ends here. The
  // call's request stays, for the access log's line.
  AnswerAndClose(http::status::service_unavailable);
  FServer.AnswerEnds();
}

void THttpConnection::AnswerAndClose(http::status status) {
  FServer.Metrics().CountRefusal(static_cast<int>(status));
  FServer.AnswerBegins();
  TakeLogFile();
  FOutgoing = HostAnswer(status);
  FBytesSent = 0;
  ExpireAfter(kWriteTimeout);
  asio::async_write(FSocket, asio::buffer(FOutgoing),
                    [self = shared_from_this(), status](beast::error_code error, size_t count) {
                      self->FBytesSent = count;
                      if (self->FHeadRead) {
                        self->FServer.Metrics().ObserveRequest(std::chrono::steady_clock::now() -
                                                               *self->FHeadRead);
                      }
                      self->WriteLogEntry(static_cast<int>(status), std::string());
                      self->FServer.AnswerEnds();
                      if (error) return self->Close();
                      self->CloseGracefully();
                    });
}

void THttpConnection::CloseGracefully() {
  beast::error_code ignored;
  FSocket.shutdown(tcp::socket::shutdown_send, ignored);
  ExpireAfter(kLingerTime);
  Drain();
}

void THttpConnection::Drain() {
  FSocket.async_read_some(asio::buffer(FDrainBuffer),
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            if (error) return self->Close();
                            self->Drain();
                          });
}

void THttpConnection::Close() {
  beast::error_code ignored;
  FSocket.close(ignored);
}

void THttpConnection::ExpireAfter(std::chrono::steady_clock::duration limit) {
  FDeadline = std::chrono::steady_clock::now() + limit;
  if (FDeadline < FTimerDue) WaitForDeadline();
}

void THttpConnection::ExpireNever() {
  FDeadline = std::chrono::steady_clock::time_point::max();
}

void THttpConnection::WaitForDeadline() {
  FTimerDue = FDeadline;
  // Setting the time ends a pending wait; its handler sees operation_aborted.
  FTimer.expires_at(FDeadline);
  // The timer does not keep the connection: a connection without a read or
  // write pending has ended.
  FTimer.async_wait([connection = weak_from_this()](beast::error_code error) {
    const auto self = connection.lock();
    if (!error && self) self->OnTimer();
  });
}

void THttpConnection::OnTimer() {
  FTimerDue = std::chrono::steady_clock::time_point::max();
  if (FDeadline == std::chrono::steady_clock::time_point::max()) return;  // set again later
  if (std::chrono::steady_clock::now() < FDeadline) return WaitForDeadline();
  // The read or write in progress ends with operation_aborted, and with it the connection.
  Close();
}

void THttpConnection::TakeLogFile() {
  TAccessLog* log = FServer.AccessLog();
  if (log != nullptr) FLogFile = log->CurrentFile();
}

void THttpConnection::WriteLogEntry(int status, const std::string& appended_text) {
  if (!FLogFile) return;
  TAccessLogEntry entry;
  entry.Time = std::chrono::system_clock::now();
  entry.Status = status;
  entry.Bytes = FBytesSent;
  entry.AppendedText = appended_text;
  const THttpRequest* message = nullptr;
  if (FCall) {
    message = &FCall->Request().Message;
    entry.ClientAddress = FCall->Request().ClientAddress;
  } else {
    entry.ClientAddress = AddressText(FPeer.address());
    // A refused request may have come as far as its request line.
    if (FParser && !FParser->get().target().empty()) message = &FParser->get();
  }
  if (message != nullptr) {
    const auto method = message->method_string();
    const auto target = message->target();
    entry.Method.assign(method.data(), method.size());
    entry.Target.assign(target.data(), target.size());
    if (!FCall) {
      entry.ClientAddress =
          ClientAddressOf(FPeer.address(), message->base(), FServer.Options().TrustedProxy);
    }
  }
  FLogFile->Write(entry);
  FLogFile.reset();
}
