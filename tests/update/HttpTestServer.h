// THttpTestServer: a small HTTP/1.1 server on 127.0.0.1 for the update
// tests. It answers GET requests from a table of paths (status, headers and
// body; 404 for any other path), one request per connection, and can send
// a body slowly, in pieces with a pause between them, so that a test can
// stop a download in the middle.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

struct THttpTestResponse {
  int Status = 200;
  std::string Body;
  // Extra header lines, such as "Location: https://...".
  std::vector<std::string> Headers;
  // With a pause, the body goes out in pieces of PieceSize bytes.
  std::chrono::milliseconds Pause{0};
  size_t PieceSize = 4096;
};

// A 200 answer with `body`, sent in pieces with `pause` between them when
// the pause is not zero.
THttpTestResponse HttpBody(std::string body,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0));
// An answer with `status`, the given header lines and an empty body.
THttpTestResponse HttpStatus(int status, std::vector<std::string> headers = {});

class THttpTestServer {
 public:
  THttpTestServer();

  void Serve(const std::string& path, THttpTestResponse response);
  // "http://127.0.0.1:<port>"
  std::string Address() const;
  // The paths requested so far, in order.
  std::vector<std::string> RequestedPaths();

 private:
  void Answer(TLoopbackConnection& connection);
  THttpTestResponse ResponseFor(const std::string& path);

  std::mutex FLock;
  std::map<std::string, THttpTestResponse> FResponses;
  std::vector<std::string> FRequested;
  // Last, so that its threads end before the table goes.
  TLoopbackServer FServer;
};
