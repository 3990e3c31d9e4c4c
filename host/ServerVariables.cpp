#include "host/ServerVariables.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

asio::ip::address Unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// "HTTP_USER_AGENT" names the header "User-Agent".
bool HeaderMatchesVariable(std::string_view header, std::string_view variable) {
  if (header.size() != variable.size()) return false;
  for (size_t i = 0; i < header.size(); ++i) {
    char c = header[i];
    if (c == '-') {
      c = '_';
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    if (c != variable[i]) return false;
  }
  return true;
}

std::optional<std::string> HeaderVariable(const THttpRequest& message, std::string_view header) {
  std::optional<std::string> value;
  for (const auto& field : message) {
    const auto name = field.name_string();
    if (!HeaderMatchesVariable(std::string_view(name.data(), name.size()), header)) continue;
    const auto text = field.value();
    if (value) {
      *value += ", ";
    } else {
      value.emplace();
    }
    value->append(text.data(), text.size());
  }
  return value;
}

// The host name of the Host header, without its port; brackets of an IPv6 literal stay.
std::string ServerName(const TCallRequest& request) {
  const auto host_field = request.Message[http::field::host];
  std::string_view host(host_field.data(), host_field.size());
  if (host.empty()) return AddressText(request.Local.address());
  if (host.front() == '[') {
    const size_t close = host.find(']');
    return std::string(close == std::string_view::npos ? host : host.substr(0, close + 1));
  }
  return std::string(host.substr(0, host.find(':')));
}

std::string FieldText(const THttpRequest& message, http::field field) {
  const auto value = message[field];
  return std::string(value.data(), value.size());
}

}  // namespace

std::string AddressText(const asio::ip::address& address) {
  return Unmapped(address).to_string();
}

void SplitTarget(std::string_view target, std::string& path, std::string& query) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size()) {
      bool same = true;
      for (size_t i = 0; i < scheme.size(); ++i) {
        const char c = target[i];
        same = same && (c == scheme[i] || (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == scheme[i]));
      }
      if (same) {
        const size_t slash = target.find_first_of("/?", scheme.size());
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        break;
      }
    }
  }
  const size_t question = target.find('?');
  path = std::string(target.substr(0, question));
  query =
      question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
  if (path.empty()) path = "/";
}

std::string ClientAddressOf(const asio::ip::address& peer, const http::fields& fields,
                            const std::optional<asio::ip::address>& trusted_proxy) {
  const asio::ip::address client = Unmapped(peer);
  if (!trusted_proxy || Unmapped(*trusted_proxy) != client) return client.to_string();
  // The proxy appends the address it saw to the list; several headers form one list.
  std::string_view last_entry;
  for (const auto& field : fields) {
    if (!boost::beast::iequals(field.name_string(), "X-Forwarded-For")) continue;
    const std::string_view value(field.value().data(), field.value().size());
    const size_t comma = value.rfind(',');
    last_entry = Trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
  }
  boost::system::error_code error;
  const auto forwarded = asio::ip::make_address(std::string(last_entry), error);
  if (last_entry.empty() || error) return client.to_string();
  return AddressText(forwarded);
}

TCallRequest MakeCallRequest(THttpRequest message, const asio::ip::tcp::endpoint& peer,
                             const asio::ip::tcp::endpoint& local,
                             const std::optional<asio::ip::address>& trusted_proxy) {
  TCallRequest request;
  request.Message = std::move(message);
  request.Peer = peer;
  request.Local = local;
  const auto target = request.Message.target();
  SplitTarget(std::string_view(target.data(), target.size()), request.Path, request.Query);
  request.ClientAddress = ClientAddressOf(peer.address(), request.Message.base(), trusted_proxy);
  return request;
}

std::optional<std::string> ServerVariable(const TCallRequest& request, std::string_view name) {
  const THttpRequest& message = request.Message;
  if (name == "SCRIPT_NAME" || name == "URL") return request.Path;
  if (name == "QUERY_STRING") return request.Query;
  if (name == "REQUEST_METHOD") {
    const auto method = message.method_string();
    return std::string(method.data(), method.size());
  }
  if (name == "REMOTE_ADDR" || name == "REMOTE_HOST") return request.ClientAddress;
  if (name == "REMOTE_PORT") return std::to_string(request.Peer.port());
  if (name == "SERVER_NAME") return ServerName(request);
  if (name == "SERVER_PORT") return std::to_string(request.Local.port());
  if (name == "LOCAL_ADDR") return AddressText(request.Local.address());
  if (name == "SERVER_PROTOCOL") {
    return "HTTP/" + std::to_string(message.version() / 10) + "." +
           std::to_string(message.version() % 10);
  }
  if (name == "HTTPS") return std::string("off");
  if (name == "CONTENT_TYPE") return FieldText(message, http::field::content_type);
  if (name == "CONTENT_LENGTH") return std::to_string(message.body().size());
  if (name.starts_with("HTTP_") && name.size() > 5) return HeaderVariable(message, name.substr(5));
  return std::nullopt;
}
