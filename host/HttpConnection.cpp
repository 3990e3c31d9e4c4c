#include "host/HttpConnection.h"

#include <poll.h>

#include <future>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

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

bool IsCallSuccess(uint32_t result) {
  return result == HSE_STATUS_SUCCESS || result == HSE_STATUS_SUCCESS_AND_KEEP_CONN;
}

bool AsksForContinue(const THttpRequest& message) {
  const auto expect = message[http::field::expect];
  return message.version() >= 11 && beast::iequals(expect, "100-continue");
}

}  // namespace

THttpConnection::~THttpConnection() {
  FServer.ConnectionClosed();
}

THttpConnection::THttpConnection(tcp::socket socket, THostServer& server)
    : FServer(server), FStream(std::move(socket)) {
  beast::error_code ignored;
  // Answers leave in as few writes as possible; waiting to merge them only adds latency.
  FStream.socket().set_option(tcp::no_delay(true), ignored);
  FPeer = FStream.socket().remote_endpoint(ignored);
  FLocal = FStream.socket().local_endpoint(ignored);
}

void THttpConnection::Start() {
  asio::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
}

void THttpConnection::ReadHead() {
  const THostOptions& options = FServer.Options();
  FParser.emplace();
  FParser->header_limit(kMaxHeadBytes);
  FParser->body_limit(options.MaxBody);
  FStream.expires_after(std::chrono::seconds(FFirstRequest ? options.HeaderTimeoutSeconds
                                                           : options.KeepAliveTimeoutSeconds));
  http::async_read_header(
      FStream, FBuffer, *FParser,
      [self = shared_from_this()](beast::error_code error, size_t) { self->OnHead(error); });
}

void THttpConnection::OnHead(beast::error_code error) {
  if (error) return OnReadFailed(error);
  if (const auto refusal = RefusalOf(FParser->get())) return AnswerAndClose(*refusal);
  if (FServer.Stopping()) return AnswerAndClose(http::status::service_unavailable);
  if (FParser->is_done()) return StartCall();
  if (!AsksForContinue(FParser->get())) return ReadBody();
  static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  FStream.expires_after(kWriteTimeout);
  asio::async_write(FStream, asio::buffer(kContinue),
                    [self = shared_from_this()](beast::error_code write_error, size_t) {
                      if (write_error) return self->Close();
                      self->ReadBody();
                    });
}

void THttpConnection::ReadBody() {
  FStream.expires_after(kBodyTimeout);
  http::async_read(
      FStream, FBuffer, *FParser,
      [self = shared_from_this()](beast::error_code error, size_t) { self->OnBody(error); });
}

void THttpConnection::OnBody(beast::error_code error) {
  if (error) return OnReadFailed(error);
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
  // Calls beyond the queue's bound would each hold a connection and a body
  // while they wait; the client is told to come back instead.
  if (!FServer.TryQueueCall()) return AnswerAndClose(http::status::service_unavailable);
  FStream.expires_never();
  FServer.AnswerBegins();
  FBytesSent = 0;
  TCallOutput& output = *this;
  FCall = std::make_unique<TExtensionCall>(
      MakeCallRequest(FParser->release(), FPeer, FLocal, FServer.Options().TrustedProxy), output);
  FParser.reset();
  asio::post(FServer.Workers(), [self = shared_from_this()] { self->RunCall(); });
}

void THttpConnection::RunCall() {
  FServer.CallLeftQueue();
  // No read is pending on the connection while its call waits, so looking at
  // the socket from this thread is safe.
  if (PeerReset(FStream.socket().native_handle())) {
    asio::post(FStream.get_executor(), [self = shared_from_this()] { self->DropCall(); });
    return;
  }
  uint32_t result = HSE_STATUS_ERROR;
  if (!FServer.CallExtension(FCall->ControlBlock(), result)) result = HSE_STATUS_ERROR;
  asio::post(FStream.get_executor(),
             [self = shared_from_this(), result] { self->FinishCall(result); });
}

bool THttpConnection::Send(std::string_view bytes) {
  auto sent = std::make_shared<std::promise<bool>>();
  std::future<bool> result = sent->get_future();
  asio::post(FStream.get_executor(), [self = shared_from_this(), bytes, sent] {
    self->FStream.expires_after(kWriteTimeout);
    asio::async_write(self->FStream, asio::buffer(bytes.data(), bytes.size()),
                      [self, sent](beast::error_code error, size_t count) {
                        self->FBytesSent += count;
                        self->FStream.expires_never();
                        sent->set_value(!error);
                      });
  });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return false;  // the host stopped before the bytes could go
  }
}

void THttpConnection::FinishCall(uint32_t result) {
  int status = FCall->ResponseHead().Status();
  bool keep_alive = false;
  if (FCall->BytesWritten() == 0) {
    // The extension failed or forgot to answer; the client still gets one.
    FOutgoing = HostAnswer(http::status::internal_server_error);
    status = 500;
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
  FStream.expires_after(kWriteTimeout);
  asio::async_write(
      FStream, asio::buffer(FOutgoing),
      [self = shared_from_this(), status, keep_alive](beast::error_code error, size_t count) {
        self->OnAnswerSent(error, count, status, keep_alive);
      });
}

void THttpConnection::OnAnswerSent(beast::error_code error, size_t bytes, int status,
                                   bool keep_alive) {
  FBytesSent += bytes;
  WriteLogEntry(status, FCall->AppendedText());
  FCall.reset();
  FOutgoing.clear();
  FServer.AnswerEnds();
  if (error) return Close();
  if (!keep_alive) return CloseGracefully();
  FFirstRequest = false;
  ReadHead();
}

void THttpConnection::DropCall() {
  // Logged without a status: the call never reached the extension.
  WriteLogEntry(0, std::string());
  FCall.reset();
  FServer.AnswerEnds();
  Close();
}

void THttpConnection::AnswerAndClose(http::status status) {
  FServer.AnswerBegins();
  FOutgoing = HostAnswer(status);
  FBytesSent = 0;
  FStream.expires_after(kWriteTimeout);
  asio::async_write(FStream, asio::buffer(FOutgoing),
                    [self = shared_from_this(), status](beast::error_code error, size_t count) {
                      self->FBytesSent = count;
                      self->WriteLogEntry(static_cast<int>(status), std::string());
                      self->FServer.AnswerEnds();
                      if (error) return self->Close();
                      self->CloseGracefully();
                    });
}

void THttpConnection::CloseGracefully() {
  beast::error_code ignored;
  FStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  FStream.expires_after(kLingerTime);
  Drain();
}

void THttpConnection::Drain() {
  FStream.async_read_some(asio::buffer(FDrainBuffer),
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            if (error) return self->Close();
                            self->Drain();
                          });
}

void THttpConnection::Close() {
  beast::error_code ignored;
  FStream.socket().close(ignored);
}

void THttpConnection::WriteLogEntry(int status, const std::string& appended_text) {
  TAccessLog* log = FServer.AccessLog();
  if (log == nullptr) return;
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
  log->Write(entry);
}
