// A scripted central server that keeps the gateway's sessions waiting: it
// serves logins, calls, logoffs and keep-alives on a connection until the
// client ends the conversation, but holds its answers to some kinds of
// command until the test releases them, as a server that has stalled. It
// counts every command it reads, by kind, before it answers.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/HalvernRemoteClient.h"
#include "support/CentralServerScript.h"

namespace central_server {

// How many commands of each kind the server has read.
class TCommandCounts {
 public:
  void Add(uint8_t command) { ++FCounts.at(command); }
  int operator[](uint8_t command) const { return FCounts.at(command).load(); }

 private:
  std::array<std::atomic<int>, THalvernRemoteClient::cmdPing + 1> FCounts{};
};

// Logins get session n for connection n - 1, calls the one result String
// `answer`; the answers to the commands in `held` wait for `release`.
inline TStep ServeHolding(std::vector<uint8_t> held, TCommandCounts& counts,
                          std::shared_future<void> release, std::string answer = "answered") {
  return [held, &counts, release, answer](TLoopbackConnection& c) {
    const TGUID session = Session(static_cast<uint8_t>(c.Index() + 1));
    for (;;) {
      const std::string command = c.ReadBytes(1);
      if (command.empty() || command[0] == THalvernRemoteClient::cmdEnd) return;
      const auto kind = static_cast<uint8_t>(command[0]);
      if (kind != THalvernRemoteClient::cmdLogin && kind != THalvernRemoteClient::cmdLogoff &&
          kind != THalvernRemoteClient::cmdCall && kind != THalvernRemoteClient::cmdKeepAlive) {
        throw std::runtime_error("unexpected command " + std::to_string(kind));
      }
      if (kind == THalvernRemoteClient::cmdLogin) {
        for (int i = 0; i < 3; ++i) c.Reader().ReadString();
      } else {
        c.Reader().ReadGuid();
      }
      counts.Add(kind);
      if (std::find(held.begin(), held.end(), kind) != held.end()) release.wait();
      if (kind == THalvernRemoteClient::cmdLogin) {
        WriteAll(c, [&](THalvernWriter& w) {
          w.WriteByte(0);
          w.WriteGuid(session);
          w.WriteBoolean(false);
        });
        continue;
      }
      WriteAll(c, [](THalvernWriter& w) { w.WriteByte(0); });
      if (kind == THalvernRemoteClient::cmdCall) {
        THalvernRemoteRequest request;
        c.Reader().ReadObjectProperties(request);
        THalvernRemoteResponse response;
        PutCustomCallResult(response, answer);
        WriteAll(c, [&](THalvernWriter& w) {
          w.WriteByte(0);
          w.WriteObjectProperties(&response);
        });
      }
    }
  };
}

}  // namespace central_server
