// A scripted central server that keeps the gateway's sessions waiting: it
// serves logins, logoffs and keep-alives on a connection until the client
// ends the conversation, but holds its answer to one kind of command until
// the test releases it, as a server that has stalled. It counts every
// command it reads, by kind, before it answers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>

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

// Logins get session n for connection n - 1; the answers to `held` wait for
// `release`.
inline TStep ServeHolding(uint8_t held, TCommandCounts& counts, std::shared_future<void> release) {
  return [held, &counts, release](TLoopbackConnection& c) {
    const TGUID session = Session(static_cast<uint8_t>(c.Index() + 1));
    for (;;) {
      const std::string command = c.ReadBytes(1);
      if (command.empty() || command[0] == THalvernRemoteClient::cmdEnd) return;
      const auto kind = static_cast<uint8_t>(command[0]);
      if (kind == THalvernRemoteClient::cmdLogin) {
        for (int i = 0; i < 3; ++i) c.Reader().ReadString();
      } else if (kind == THalvernRemoteClient::cmdLogoff ||
                 kind == THalvernRemoteClient::cmdKeepAlive) {
        c.Reader().ReadGuid();
      } else {
        throw std::runtime_error("unexpected command " + std::to_string(kind));
      }
      counts.Add(kind);
      if (kind == held) release.wait();
      WriteAll(c, [&](THalvernWriter& w) {
        w.WriteByte(0);
        if (kind != THalvernRemoteClient::cmdLogin) return;
        w.WriteGuid(session);
        w.WriteBoolean(false);
      });
    }
  };
}

}  // namespace central_server
