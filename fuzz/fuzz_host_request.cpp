// Arbitrary bytes as what a client sends on one connection to the host: read
// with the host's limits (head and body size), each complete request turned
// into the control block the extension gets, and the block's callbacks
// answered. A request may be refused, but every accepted one must give a
// block whose fields agree with the request, server variables that are
// NUL-terminated and fit the sizes they report, and a body that ReadClient
// hands over whole and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/ExtensionCall.h"
#include "host/HostOptions.h"
#include "host/HttpConnection.h"
#include "host/ServerVariables.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Requests of one connection that are looked at; more only repeat the work.
constexpr int kMaxRequestsPerInput = 8;

const char* const kVariableNames[] = {"SCRIPT_NAME",
                                      "URL",
                                      "QUERY_STRING",
                                      "REQUEST_METHOD",
                                      "REMOTE_ADDR",
                                      "REMOTE_HOST",
                                      "REMOTE_PORT",
                                      "SERVER_NAME",
                                      "SERVER_PORT",
                                      "LOCAL_ADDR",
                                      "SERVER_PROTOCOL",
                                      "HTTPS",
                                      "CONTENT_TYPE",
                                      "CONTENT_LENGTH",
                                      "HTTP_USER_AGENT",
                                      "HTTP_ACCEPT_LANGUAGE",
                                      "HTTP_ACCEPT_ENCODING",
                                      "HTTP_HOST",
                                      "HTTP_X_FORWARDED_FOR",
                                      "ALL_HTTP",
                                      "HTTP_",
                                      "",
                                      "UNKNOWN_NAME"};

void Check(bool condition) {
  if (!condition) std::abort();
}

// Takes everything; the fuzzer looks at the block, not at the answer.
class TDiscardingOutput : public TCallOutput {
 public:
  bool Send(std::string_view) override { return true; }
};

void CheckServerVariables(EXTENSION_CONTROL_BLOCK& block) {
  for (const char* name : kVariableNames) {
    uint32_t needed = 0;
    if (block.GetServerVariable(block.ConnID, name, nullptr, &needed)) std::abort();
    if (needed == 0) continue;  // a name the host does not know
    std::string buffer(needed, '\xAA');
    uint32_t size = needed;
    Check(block.GetServerVariable(block.ConnID, name, buffer.data(), &size) != 0);
    Check(size == needed && buffer[size - 1] == '\0' && std::strlen(buffer.c_str()) + 1 == size);
    // One byte short of the value: refused, with the size it needs.
    uint32_t short_size = needed - 1;
    Check(block.GetServerVariable(block.ConnID, name, buffer.data(), &short_size) == 0);
    Check(short_size == needed);
  }
}

void CheckBlock(TExtensionCall& call) {
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  const TCallRequest& request = call.Request();
  const std::string& body = request.Message.body();
  Check(block.cbTotalBytes == body.size());
  Check(block.cbAvailable <= TExtensionCall::kBlockBodyBytes && block.cbAvailable <= body.size());
  Check(std::memcmp(block.lpbData, body.data(), block.cbAvailable) == 0);
  Check(request.Query == block.lpszQueryString);
  Check(request.Message.method_string() == block.lpszMethod);
  CheckServerVariables(block);

  // The rest of the body, in small reads.
  std::string read(reinterpret_cast<const char*>(block.lpbData), block.cbAvailable);
  char chunk[1000];
  for (;;) {
    uint32_t size = sizeof chunk;
    Check(block.ReadClient(block.ConnID, chunk, &size) != 0);
    if (size == 0) break;
    read.append(chunk, size);
  }
  Check(read == body);

  static const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  uint32_t size = static_cast<uint32_t>(kAnswer.size());
  Check(block.WriteClient(block.ConnID, kAnswer.data(), &size, 0) != 0);
  Check(call.ResponseHead().Valid() && call.ResponseHead().AllowsKeepAlive());
  std::string text = "appended";
  uint32_t text_size = static_cast<uint32_t>(text.size() + 1);
  Check(block.ServerSupportFunction(block.ConnID, HSE_APPEND_LOG_PARAMETER, text.data(), &text_size,
                                    nullptr) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const THostOptions options;
  const asio::ip::tcp::endpoint peer(asio::ip::make_address("192.0.2.7"), 50123);
  const asio::ip::tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 8080);
  // The peer is the trusted proxy, so that X-Forwarded-For is read too.
  const std::optional<asio::ip::address> trusted_proxy = peer.address();

  size_t offset = 0;
  for (int request = 0; request < kMaxRequestsPerInput && offset < size; ++request) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(THttpConnection::kMaxHeadBytes);
    parser.body_limit(options.MaxBody);
    parser.eager(true);
    boost::beast::error_code error;
    while (!error && offset < size && !parser.is_done()) {
      offset += parser.put(asio::buffer(data + offset, size - offset), error);
    }
    // Refused (the host answers 400, 413 or 431 and closes) or not yet whole.
    if (error || !parser.is_done()) break;

    TDiscardingOutput output;
    TExtensionCall call(MakeCallRequest(parser.release(), peer, local, trusted_proxy), output);
    CheckBlock(call);
  }
  return 0;
}
