#include "host/AdminListener.h"

#include <memory>
#include <optional>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "host/HostServer.h"
#include "host/ListeningSocket.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// An admin request is a short GET; its head never needs more.
constexpr uint32_t kMaxHeadBytes = 8 * 1024;
// After a failed accept the next one waits this long.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

}  // namespace

// One admin client: one request, one answer, then the connection ends.
class TAdminListener::TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  TConnection(tcp::socket socket, TAdminListener& listener)
      : FListener(listener), FStream(std::move(socket)) {
    ++FListener.FOpenConnections;
  }
  ~TConnection() { --FListener.FOpenConnections; }

  void Start() {
    // A request with a body is no admin request: a body ends the read.
    FParser.header_limit(kMaxHeadBytes);
    FParser.body_limit(0);
    FStream.expires_after(kTimeout);
    http::async_read(FStream, FBuffer, FParser,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (error) return self->Close();
                       self->Answer();
                     });
  }

 private:
  void Answer() {
    const auto& request = FParser.get();
    const auto target = request.target();
    const TAdminAnswer answer = AnswerAdminRequest(
        request.method(), std::string_view(target.data(), target.size()), FListener.FSources);
    FAnswer.result(answer.Status);
    FAnswer.version(request.version());
    FAnswer.set(http::field::content_type, answer.ContentType);
    if (answer.Status == 405) FAnswer.set(http::field::allow, kAdminMethods);
    FAnswer.keep_alive(false);
    FAnswer.body() = answer.Body;
    FAnswer.prepare_payload();
    // HEAD gets the fields of the GET answer, its length included, without the body.
    if (request.method() == http::verb::head) FAnswer.body().clear();
    FSerializer.emplace(FAnswer);
    FStream.expires_after(kTimeout);
    http::async_write(FStream, *FSerializer,
                      [self = shared_from_this()](beast::error_code, size_t) { self->Close(); });
  }

  void Close() {
    beast::error_code ignored;
    FStream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    FStream.close();
  }

  TAdminListener& FListener;
  beast::tcp_stream FStream;
  beast::flat_buffer FBuffer;
  http::request_parser<http::empty_body> FParser;
  http::response<http::string_body> FAnswer;
  std::optional<http::response_serializer<http::string_body>> FSerializer;
};

TAdminListener::TAdminListener(std::string host, uint16_t port, TAdminSources sources)
    : FHost(std::move(host)),
      FPort(port),
      FSources(std::move(sources)),
      FAcceptor(FIoContext),
      FAcceptRetry(FIoContext) {}

TAdminListener::~TAdminListener() {
  Stop();
}

void TAdminListener::Start() {
  FLocalEndpoint = ListenOn(FAcceptor, FHost, FPort, "the admin address ");
  Accept();
  FThread = std::thread([this] { FIoContext.run(); });
}

void TAdminListener::Accept() {
  FAcceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !FAcceptor.is_open()) return;
    if (error) {
      // Out of descriptors, most likely: the next accept waits a little.
      FAcceptRetry.expires_after(kAcceptRetryDelay);
      FAcceptRetry.async_wait([this](boost::system::error_code wait_error) {
        if (!wait_error) Accept();
      });
      return;
    }
    if (FOpenConnections < kMaxConnections) {
      std::make_shared<TConnection>(std::move(socket), *this)->Start();
    }
    Accept();
  });
}

void TAdminListener::Stop() {
  if (!FThread.joinable()) return;
  // A readiness check under way ends first; the thread then leaves the loop.
  FIoContext.stop();
  FThread.join();
  boost::system::error_code ignored;
  FAcceptor.close(ignored);
}
