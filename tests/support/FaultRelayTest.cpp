// The fault-injecting relay itself: bytes pass unchanged without a fault, and
// each fault strikes at the chosen byte, in the chosen direction, on the
// chosen connection only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/FaultRelay.h"
#include "support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

// Both strings are 20 bytes long; the byte positions the tests pass as AtByte index into them.
const std::string kRequest = "0123456789abcdefghij";  // what the client sends
const std::string kAnswer = "ANSWER-OF-THE-SERVER";   // what the server answers

// A client connection to the relay, on plain system calls.
class TClient {
 public:
  // The socket is created in the initializer, so the destructor closes it even when connect fails.
  explicit TClient(uint16_t port) : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TClient() { close(FFd); }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  bool Connected() const { return FConnected; }
  bool Send(const std::string& bytes) {
    return send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads until `count` bytes, the end of the stream, or `quiet` without a byte.
  std::string Read(size_t count, std::chrono::milliseconds quiet = 10s) {
    // The poll timeout covers each wait, not the whole call. Only a recv of 0 or less marks the
    // end, while a quiet period just stops the read. So a stalled peer returns the bytes received
    // so far with Ended false, and a closed peer returns them with Ended true.
    std::string bytes;
    // Reset on each call, so Ended describes only the most recent Read.
    FEnded = false;
    while (bytes.size() < count) {
      pollfd readable{FFd, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buffer[4096];
      // Never asks for more than is still missing, so a Read never takes bytes meant for the next
      // one.
      const ssize_t got = recv(FFd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) {
        FEnded = true;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }
  // The last Read stopped at the end of the stream (or a reset).
  bool Ended() const { return FEnded; }

 private:
  int FFd;
  bool FConnected = false;
  bool FEnded = false;
};

// Reads the whole request, then answers it.
TLoopbackServer::THandler AnsweringServer() {
  return [](TLoopbackConnection& connection) {
    // Only a full 20-byte request gets an answer. A corrupted request is still 20 bytes long, so
    // it is answered too.
    if (connection.ReadBytes(kRequest.size()).size() == kRequest.size()) {
      connection.Write(kAnswer);
    }
  };
}

std::string Inverted(std::string text, size_t from, size_t count) {
  // XOR with 0xFF flips every bit, as Corrupt does, and the range is clipped to the text's size.
  // For example, Inverted(kAnswer, 7, 3) flips "OF-" at positions 7 to 9.
  for (size_t i = from; i < from + count && i < text.size(); ++i) text[i] ^= '\xFF';
  return text;
}

TEST(FaultRelay, WithoutAFaultEveryBytePassesBothWays) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  {
    TClient client(relay.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(kRequest));
    EXPECT_EQ(client.Read(kAnswer.size()), kAnswer);
  }
  // The client's close reaches the server too.
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), kRequest);
  EXPECT_EQ(relay.FaultsStruck(), 0);
}

TEST(FaultRelay, CorruptInvertsTheChosenBytesOfTheAnswer) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  // The fields are Kind, Direction, AtByte, Delay and Length, in that order: three answer bytes
  // are inverted, starting at byte 7.
  relay.SetFault({TRelayFaultKind::Corrupt, TRelayDirection::ToClient, 7, 0ms, 3});
  TClient client(relay.Port());
  ASSERT_TRUE(client.Send(kRequest));
  EXPECT_EQ(client.Read(kAnswer.size()), Inverted(kAnswer, 7, 3));
  EXPECT_EQ(relay.FaultsStruck(), 1);
}

TEST(FaultRelay, CorruptInvertsTheChosenBytesOfTheRequest) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  // Inverts the request's first two bytes; the server still gets 20 bytes and answers normally.
  relay.SetFault({TRelayFaultKind::Corrupt, TRelayDirection::ToServer, 0, 0ms, 2});
  {
    TClient client(relay.Port());
    ASSERT_TRUE(client.Send(kRequest));
    EXPECT_EQ(client.Read(kAnswer.size()), kAnswer);
  }
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), Inverted(kRequest, 0, 2));
}

TEST(FaultRelay, CutPassesTheBytesBeforeTheChosenOneAndEndsTheConnection) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  // Bytes 0 to 5, "ANSWER", pass; byte 6 ends both sides.
  relay.SetFault({TRelayFaultKind::Cut, TRelayDirection::ToClient, 6});
  TClient client(relay.Port());
  ASSERT_TRUE(client.Send(kRequest));
  EXPECT_EQ(client.Read(kAnswer.size()), kAnswer.substr(0, 6));
  EXPECT_TRUE(client.Ended());
  // The server's side ends too.
  EXPECT_TRUE(server.WaitForConnections(1));
}

TEST(FaultRelay, StallPassesTheBytesBeforeTheChosenOneAndKeepsTheConnectionOpen) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  relay.SetFault({TRelayFaultKind::Stall, TRelayDirection::ToClient, 4});
  TClient client(relay.Port());
  ASSERT_TRUE(client.Send(kRequest));
  // "ANSW" arrives, then 500ms of silence ends the Read without an end of stream.
  EXPECT_EQ(client.Read(kAnswer.size(), 500ms), kAnswer.substr(0, 4));
  EXPECT_FALSE(client.Ended()) << "a stall must look like a silent peer, not a closed one";
}

TEST(FaultRelay, DelayHoldsTheRestBackAndThenPassesItUnchanged) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  // The first five bytes, "ANSWE", pass at once and the rest comes after 1500ms. The first Read
  // gives up after 300ms of quiet; the second Read waits up to the default 10s and gets the other
  // 15 bytes.
  relay.SetFault({TRelayFaultKind::Delay, TRelayDirection::ToClient, 5, 1500ms});
  TClient client(relay.Port());
  ASSERT_TRUE(client.Send(kRequest));
  // While the delay lasts only the first five bytes are there.
  EXPECT_EQ(client.Read(kAnswer.size(), 300ms), kAnswer.substr(0, 5));
  EXPECT_FALSE(client.Ended());
  EXPECT_EQ(client.Read(kAnswer.size() - 5), kAnswer.substr(5));
}

TEST(FaultRelay, AFaultForOneConnectionLeavesTheOthersAlone) {
  TLoopbackServer server(AnsweringServer());
  TFaultRelay relay(server.Port());
  // The last field picks the connection with index 1, the second one accepted, and cuts it at byte
  // 0. That client reads nothing, while connections 0 and 2 get the full answer.
  relay.SetFault({TRelayFaultKind::Cut, TRelayDirection::ToClient, 0, 0ms, 1, 1});
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE("connection " + std::to_string(index));
    // Each client is destroyed at the end of its iteration, so the connections are accepted one
    // after another in index order.
    TClient client(relay.Port());
    ASSERT_TRUE(client.Send(kRequest));
    EXPECT_EQ(client.Read(kAnswer.size()), index == 1 ? "" : kAnswer);
  }
  EXPECT_EQ(relay.ConnectionCount(), 3);
  EXPECT_EQ(relay.FaultsStruck(), 1);
}

TEST(FaultRelay, CutOpenConnectionsEndsTheOpenOnesAndLetsNewOnesPass) {
  // Unlike AnsweringServer, this handler answers every full request until the peer closes, so a
  // connection stays usable across requests.
  TLoopbackServer server([](TLoopbackConnection& connection) {
    while (connection.ReadBytes(kRequest.size()).size() == kRequest.size()) {
      if (!connection.Write(kAnswer)) return;
    }
  });
  TFaultRelay relay(server.Port());
  TClient open(relay.Port());
  ASSERT_TRUE(open.Send(kRequest));
  ASSERT_EQ(open.Read(kAnswer.size()), kAnswer);
  relay.CutOpenConnections();
  EXPECT_EQ(open.Read(1), "");
  EXPECT_TRUE(open.Ended());
  // The server's side ends too.
  EXPECT_TRUE(server.WaitForConnections(1));
  // No fault is set, so a connection accepted after the cut passes unchanged and nothing is
  // counted as struck.
  TClient later(relay.Port());
  ASSERT_TRUE(later.Send(kRequest));
  EXPECT_EQ(later.Read(kAnswer.size()), kAnswer);
  EXPECT_EQ(relay.FaultsStruck(), 0);
}

TEST(FaultRelay, ATargetThatDoesNotAnswerClosesTheClientsConnection) {
  // Nothing listens on the target, so the client's connect to the relay succeeds and the relay
  // then closes it.
  TFaultRelay relay(ClosedLoopbackPort());
  TClient client(relay.Port());
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.Read(1), "");
  EXPECT_TRUE(client.Ended());
}

TEST(FaultRelay, DestroyingTheRelayEndsAStalledConnection) {
  TLoopbackServer server(AnsweringServer());
  auto relay = std::make_unique<TFaultRelay>(server.Port());
  relay->SetFault({TRelayFaultKind::Stall, TRelayDirection::ToClient, 0});
  TClient client(relay->Port());
  ASSERT_TRUE(client.Send(kRequest));
  // A stall at byte 0 lets nothing through, so this Read ends on silence, not on an end of stream.
  EXPECT_EQ(client.Read(1, 300ms), "");
  // Destroying the relay shuts the stalled connection down, so the next Read sees the end.
  relay.reset();
  EXPECT_EQ(client.Read(1), "");
  EXPECT_TRUE(client.Ended());
}

}  // namespace
