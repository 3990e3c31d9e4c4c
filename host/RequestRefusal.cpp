#include "host/RequestRefusal.h"

#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core/string.hpp>

namespace http = boost::beast::http;

namespace {

// The codings of every Transfer-Encoding field, in the order they were
// applied: several fields count as one list, and empty list elements are skipped.
std::vector<std::string> TransferCodings(const THttpRequest& head) {
  std::vector<std::string> codings;
  const auto [first, last] = head.equal_range(http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    std::string_view list(field->value().data(), field->value().size());
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view element = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      const size_t begin = element.find_first_not_of(" \t");
      if (begin == std::string_view::npos) continue;
      element = element.substr(begin, element.find_last_not_of(" \t") - begin + 1);
      codings.emplace_back(element);
    }
  }
  return codings;
}

bool IsChunked(std::string_view coding) {
  return boost::beast::iequals(boost::beast::string_view(coding.data(), coding.size()), "chunked");
}

std::optional<http::status> TransferCodingRefusal(const THttpRequest& head) {
  if (head.find(http::field::transfer_encoding) == head.end()) return std::nullopt;
  // HTTP/1.0 has no transfer codings, and a second length beside them
  // leaves two readings of where the body ends.
  if (head.version() < 11 || head.find(http::field::content_length) != head.end()) {
    return http::status::bad_request;
  }
  std::vector<std::string> codings = TransferCodings(head);
  if (codings.empty() || !IsChunked(codings.back())) return http::status::bad_request;
  codings.pop_back();
  for (const std::string& coding : codings) {
    if (IsChunked(coding)) return http::status::bad_request;
  }
  // The extension would get a body still in those codings.
  if (!codings.empty()) return http::status::not_implemented;
  return std::nullopt;
}

std::optional<http::status> MethodRefusal(const THttpRequest& head) {
  // Methods are case-sensitive: "trace" is some other method, not TRACE.
  const auto method = head.method_string();
  if (method == "CONNECT" || method == "TRACE") return http::status::method_not_allowed;
  return std::nullopt;
}

}  // namespace

std::optional<http::status> RefusalOf(const THttpRequest& head) {
  if (const auto refusal = TransferCodingRefusal(head)) return refusal;
  return MethodRefusal(head);
}
