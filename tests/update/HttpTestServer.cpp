/*
 * Serves each loopback connection with one HTTP answer: Answer reads the request head, takes the
 * path from its first line and looks it up under FLock in the table that Serve fills, logging
 * every path for RequestedPaths. The reply always states the full Content-Length and Connection:
 * close. The body goes out whole, or piece by piece with a sleep after each piece when Pause is
 * set. HttpBody and HttpStatus build the table's entries.
 */
#include "HttpTestServer.h"

#include <algorithm>
#include <thread>

namespace {

// Reads one byte at a time up to the blank line that ends the head, so nothing after it is
// consumed. If the connection ends first, it returns whatever arrived, possibly empty.
std::string ReadRequestHead(TLoopbackConnection& connection) {
  std::string head;
  while (!head.ends_with("\r\n\r\n")) {
    const std::string byte = connection.ReadBytes(1);
    if (byte.empty()) break;
    head += byte;
  }
  return head;
}

// The path of "GET /path HTTP/1.1".
std::string RequestPath(const std::string& head) {
  const size_t start = head.find(' ');
  if (start == std::string::npos) return {};
  const size_t end = head.find(' ', start + 1);
  // For "GET /a/b HTTP/1.1", start is 3, end is 8 and the count is 4, giving "/a/b". With no
  // second space, npos as the count takes the rest.
  return head.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::string StatusLine(int status) {
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Other";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

}  // namespace

THttpTestResponse HttpBody(std::string body, std::chrono::milliseconds pause) {
  THttpTestResponse response;
  response.Body = std::move(body);
  response.Pause = pause;
  return response;
}

THttpTestResponse HttpStatus(int status, std::vector<std::string> headers) {
  THttpTestResponse response;
  response.Status = status;
  response.Headers = std::move(headers);
  return response;
}

THttpTestServer::THttpTestServer()
    : FServer([this](TLoopbackConnection& connection) { Answer(connection); }) {}

void THttpTestServer::Serve(const std::string& path, THttpTestResponse response) {
  const std::lock_guard lock(FLock);
  FResponses[path] = std::move(response);
}

std::string THttpTestServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(FServer.Port());
}

std::vector<std::string> THttpTestServer::RequestedPaths() {
  const std::lock_guard lock(FLock);
  return FRequested;
}

// Logs the path before the lookup, so unknown paths are listed too. It returns a copy, so the
// answer can be sent after the lock is released.
THttpTestResponse THttpTestServer::ResponseFor(const std::string& path) {
  const std::lock_guard lock(FLock);
  FRequested.push_back(path);
  const auto found = FResponses.find(path);
  if (found != FResponses.end()) return found->second;
  THttpTestResponse missing;
  missing.Status = 404;
  missing.Body = "<html><body>Not Found</body></html>";
  return missing;
}

void THttpTestServer::Answer(TLoopbackConnection& connection) {
  const std::string head = ReadRequestHead(connection);
  if (head.empty()) return;
  const THttpTestResponse response = ResponseFor(RequestPath(head));
  // The full body length is stated even for paced bodies, so a client that stops early sees a
  // short body.
  std::string reply = StatusLine(response.Status) +
                      "Content-Length: " + std::to_string(response.Body.size()) +
                      "\r\nConnection: close\r\n";
  for (const std::string& header : response.Headers) reply += header + "\r\n";
  reply += "\r\n";
  if (response.Pause.count() == 0) {
    connection.Write(reply + response.Body);
    connection.Close();
    return;
  }
  // A failed write, for example to a client that has closed, ends the answer at once. 200000 bytes
  // in 4096-byte pieces make 49 writes, the last of 3392 bytes.
  if (!connection.Write(reply)) return;
  for (size_t sent = 0; sent < response.Body.size(); sent += response.PieceSize) {
    if (!connection.Write(std::string_view(response.Body).substr(sent, response.PieceSize))) return;
    std::this_thread::sleep_for(response.Pause);
  }
  connection.Close();
}
