// Tests of the reference-counted channel over TCP, against a scripted
// loopback server that records every byte it receives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/HalvernSocketStreaming.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

// The single zero byte that every test expects as the last byte of each connection; the channel
// writes it when its last close ends the connection.
const std::string kEndByte(1, '\0');

// Heap-allocated so that a test can destroy an open channel at the end of a scope.
std::unique_ptr<THalvernTCPRemoteChannel> LoopbackChannel(uint16_t port) {
  auto channel = std::make_unique<THalvernTCPRemoteChannel>();
  channel->SetRemoteHost("127.0.0.1");
  channel->SetRemotePort(port);
  return channel;
}

// A fresh channel has no references and no socket, and connects with a 10000 ms time-out and no
// exchange deadline. The host and port setters pass through to the socket.
TEST(TCPRemoteChannel, StartsClosedWithTheDefaults) {
  THalvernTCPRemoteChannel channel;
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(channel.RefCount(), 0);
  EXPECT_FALSE(channel.EnableNoDelay());
  EXPECT_EQ(channel.ConnectTimeOut(), 10000);
  EXPECT_FALSE(channel.ExchangeDeadline().has_value());
  EXPECT_FALSE(channel.Socket().Active());
  channel.SetRemoteHost("planserver");
  channel.SetRemotePort(4464);
  EXPECT_EQ(channel.Socket().RemoteHost(), "planserver");
  EXPECT_EQ(channel.Socket().RemotePort(), 4464);
}

// Open counts references: the second Open reuses the same socket handle, the first Close only
// decrements, and only the close that reaches zero disconnects. The server therefore sees one
// connection that carries just the end byte.
TEST(TCPRemoteChannel, NestedOpensShareOneConnectionAndTheLastCloseSendsTheEndByte) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());

  channel->Open();
  EXPECT_TRUE(channel->IsOpen());
  EXPECT_TRUE(channel->Socket().Active());
  const THalvernSocketHandle handle = channel->Socket().Handle();
  channel->Open();
  EXPECT_EQ(channel->RefCount(), 2);
  EXPECT_EQ(channel->Socket().Handle(), handle);

  channel->Close();
  EXPECT_EQ(channel->RefCount(), 1);
  EXPECT_TRUE(channel->IsOpen());
  EXPECT_TRUE(channel->Socket().Active());

  channel->Close();
  EXPECT_EQ(channel->RefCount(), 0);
  EXPECT_FALSE(channel->IsOpen());
  EXPECT_FALSE(channel->Socket().Active());

  // The server records on its own threads, so the test waits for the connection before it reads
  // what was received.
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.ConnectionCount(), 1);
  EXPECT_EQ(server.Received(0), kEndByte);
}

// Close at a count of zero changes nothing: the count does not go below zero, and no second end
// byte or connection appears.
TEST(TCPRemoteChannel, CloseOnAClosedChannelSendsNothing) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  channel->Close();
  EXPECT_EQ(channel->RefCount(), 0);
  channel->Open();
  channel->Close();
  channel->Close();  // one too many: nothing more goes out
  EXPECT_EQ(channel->RefCount(), 0);
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.ConnectionCount(), 1);
  EXPECT_EQ(server.Received(0), kEndByte);
}

// Once the count is back at zero, Open connects again, so three open and close pairs give three
// connections, each ending with its own end byte.
TEST(TCPRemoteChannel, EveryOpenAfterTheLastCloseIsANewConnection) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  for (int exchange = 0; exchange < 3; ++exchange) {
    channel->Open();
    channel->Close();
  }
  ASSERT_TRUE(server.WaitForConnections(3));
  EXPECT_EQ(server.ConnectionCount(), 3);
  for (int index = 0; index < 3; ++index) EXPECT_EQ(server.Received(index), kEndByte);
}

TEST(TCPRemoteChannel, AnExchangeRunsBetweenOpenAndClose) {
  // The handler reads one byte and one string, and answers with the byte plus one and the string
  // with "!" added.
  TLoopbackServer server([](TLoopbackConnection& connection) {
    const uint8_t command = connection.Reader().ReadByte();
    const std::string text = connection.Reader().ReadString();
    connection.Writer().WriteByte(command + 1);
    connection.Writer().WriteString(text + "!");
  });
  auto channel = LoopbackChannel(server.Port());
  channel->Open();
  // Lock is taken around the whole exchange so that the writes and reads of this exchange stay
  // together on the shared socket.
  channel->Lock();
  {
    auto writer = channel->CreateWriter();
    auto reader = channel->CreateReader();
    writer->WriteByte(5);
    writer->WriteString("Ping");
    EXPECT_EQ(reader->ReadByte(), 6);
    EXPECT_EQ(reader->ReadString(), "Ping!");
  }
  channel->Unlock();
  channel->Close();
  ASSERT_TRUE(server.WaitForConnections(1));
  // 13 bytes: the command byte 5, a four-byte count of 4 written low byte first, then "Ping" at
  // two bytes per character; the end byte follows.
  EXPECT_EQ(server.Received(0),
            std::string("\x05\x04\x00\x00\x00P\x00i\x00n\x00g\x00", 13) + kEndByte);
  EXPECT_EQ(server.HandlerError(0), "");
}

// The destructor of an open channel still ends the connection with the end byte.
TEST(TCPRemoteChannel, DestroyingAnOpenChannelEndsTheConversation) {
  TLoopbackServer server;
  {
    auto channel = LoopbackChannel(server.Port());
    channel->Open();
  }
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), kEndByte);
}

class TCPRemoteChannelNoDelay : public ::testing::TestWithParam<bool> {};

// Each Open after a full close is a new socket, so the setting must be applied again on every
// connect; two rounds check that.
TEST_P(TCPRemoteChannelNoDelay, IsSetOnEveryConnect) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  channel->SetEnableNoDelay(GetParam());
  for (int exchange = 0; exchange < 2; ++exchange) {
    channel->Open();
    EXPECT_EQ(channel->Socket().IsNoDelay(), GetParam());
    channel->Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Values, TCPRemoteChannelNoDelay, ::testing::Bool());

// --- failures ---------------------------------------------------------------------------

TEST(TCPRemoteChannel, OpenOnAClosedPortRaisesRefusedAndStaysClosed) {
  // A port with no listener, so the connect is refused.
  auto channel = LoopbackChannel(ClosedLoopbackPort());
  try {
    channel->Open();
    FAIL() << "opened a channel to a closed port";
  } catch (const EHalvernSocketError& e) {
    // The test expects code 10061 together with a message that holds that code and the system text
    // "Connection refused" on a second line after CR LF.
    EXPECT_EQ(e.ErrorCode(), 10061u);
    EXPECT_EQ(std::string(e.what()), "Socketfehler (Fehlercode: 10061).\r\nConnection refused");
  }
  EXPECT_FALSE(channel->IsOpen());
  EXPECT_FALSE(channel->Socket().Active());
  // TryOpen reports the same failure as false instead of throwing, and also leaves the channel
  // closed.
  EXPECT_FALSE(channel->TryOpen());
  EXPECT_FALSE(channel->IsOpen());
  EXPECT_FALSE(channel->Socket().Active());
}

// A TryOpen that succeeds counts as an open: the following Close ends the connection with the end
// byte.
TEST(TCPRemoteChannel, TryOpenConnectsWhenSomeoneListens) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  EXPECT_TRUE(channel->TryOpen());
  EXPECT_TRUE(channel->IsOpen());
  channel->Close();
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), kEndByte);
}

TEST(TCPRemoteChannel, CloseAfterThePeerResetStillDisconnectsAndRaises) {
  // The handler resets the connection at once, so the client's first read fails.
  TLoopbackServer server([](TLoopbackConnection& connection) { connection.Abort(); });
  auto channel = LoopbackChannel(server.Port());
  channel->Open();
  {
    // The reset has arrived once a read reports it.
    auto reader = channel->CreateReader();
    EXPECT_THROW(reader->ReadByte(), EHalvernSocketError);
  }
  // Close still tries to write the end byte, and that write raises the socket error expected after
  // the reset, with code 10054. The channel ends up closed anyway.
  try {
    channel->Close();
    FAIL() << "wrote the end byte to a reset connection";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10054u);
  }
  EXPECT_FALSE(channel->IsOpen());
  EXPECT_FALSE(channel->Socket().Active());
  // The lock was released: another thread can take it.
  std::async(std::launch::async, [&] {
    channel->Lock();
    channel->Unlock();
  }).get();
}

// --- exchange deadline and connect time-out -----------------------------------------------

TEST(TCPRemoteChannelDeadline, ASilentServerMakesAReadFailWithTimedOut) {
  // Without a handler the server accepts and never writes, so only the deadline ends the read.
  TLoopbackServer server;  // accepts and never answers
  auto channel = LoopbackChannel(server.Port());
  // 200 ms from now; the write goes out at once, and the read waits until this point and then
  // fails with 10060 and "Connection timed out".
  channel->SetExchangeDeadline(std::chrono::steady_clock::now() + 200ms);
  channel->Open();
  channel->Lock();
  try {
    auto writer = channel->CreateWriter();
    auto reader = channel->CreateReader();
    writer->WriteByte(5);
    reader->ReadByte();
    ADD_FAILURE() << "read an answer that never came";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
    EXPECT_EQ(e.ErrorMsg(), "Connection timed out");
  }
  channel->Unlock();
  // Close still writes the end byte after the time-out, which is why the server received the
  // command byte 5 followed by the end byte.
  channel->Close();  // the socket still takes the end byte at once
  channel->ClearExchangeDeadline();
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), std::string("\x05") + kEndByte);
}

// Readers and writers copy the deadline when they are created: clearing it later changes only
// readers created afterwards. All of them work on the channel's own socket.
TEST(TCPRemoteChannelDeadline, ReadersAndWritersTakeTheDeadlineSetWhenTheyAreCreated) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  const auto deadline = std::chrono::steady_clock::now() + 1h;
  channel->SetExchangeDeadline(deadline);
  channel->Open();
  auto reader = channel->CreateReader();
  auto writer = channel->CreateWriter();
  channel->ClearExchangeDeadline();
  auto later_reader = channel->CreateReader();

  auto* socket_reader = dynamic_cast<THalvernTCPSocketReader*>(reader.get());
  auto* socket_writer = dynamic_cast<THalvernTCPSocketWriter*>(writer.get());
  auto* later_socket_reader = dynamic_cast<THalvernTCPSocketReader*>(later_reader.get());
  ASSERT_NE(socket_reader, nullptr);
  ASSERT_NE(socket_writer, nullptr);
  ASSERT_NE(later_socket_reader, nullptr);
  EXPECT_EQ(socket_reader->Deadline(), deadline);
  EXPECT_EQ(socket_writer->Deadline(), deadline);
  EXPECT_FALSE(later_socket_reader->Deadline().has_value());
  EXPECT_EQ(&socket_reader->Socket(), &channel->Socket());
  channel->Close();
}

TEST(TCPRemoteChannelDeadline, APassedDeadlineFailsTheOpen) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  // Already 1 ms in the past, so Open fails with the time-out code and the channel stays closed.
  channel->SetExchangeDeadline(std::chrono::steady_clock::now() - 1ms);
  try {
    channel->Open();
    FAIL() << "connected after the deadline";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
  }
  EXPECT_FALSE(channel->IsOpen());
  EXPECT_FALSE(channel->Socket().Active());
}

// The connect waits at most the channel's ConnectTimeOut, or less when the
// exchange deadline comes first.
struct TConnectTimeOutCase {
  const char* Name;
  int32_t ChannelTimeOut;
  std::chrono::milliseconds DeadlineIn;  // 0: no deadline
  int32_t Least;
  int32_t Most;
};

class TCPRemoteChannelConnectTimeOut : public ::testing::TestWithParam<TConnectTimeOutCase> {};

TEST_P(TCPRemoteChannelConnectTimeOut, IsHandedToTheSocket) {
  TLoopbackServer server;
  auto channel = LoopbackChannel(server.Port());
  channel->SetConnectTimeOut(GetParam().ChannelTimeOut);
  // A DeadlineIn of zero means no deadline is set.
  if (GetParam().DeadlineIn.count() > 0) {
    channel->SetExchangeDeadline(std::chrono::steady_clock::now() + GetParam().DeadlineIn);
  }
  channel->Open();
  EXPECT_GE(channel->Socket().ConnectTimeOut(), GetParam().Least);
  EXPECT_LE(channel->Socket().ConnectTimeOut(), GetParam().Most);
  channel->Close();
}

// Default and Configured pass the channel time-out on unchanged. A deadline an hour away leaves
// 10000. A deadline 2 s away caps the time-out at 2000. A channel time-out of 0 with a deadline 60
// s away gives at most 60000.
INSTANTIATE_TEST_SUITE_P(
    Cases, TCPRemoteChannelConnectTimeOut,
    ::testing::Values(TConnectTimeOutCase{"Default", 10000, 0ms, 10000, 10000},
                      TConnectTimeOutCase{"Configured", 2500, 0ms, 2500, 2500},
                      TConnectTimeOutCase{"DeadlineLater", 10000, 3600s, 10000, 10000},
                      TConnectTimeOutCase{"DeadlineFirst", 10000, 2s, 1, 2000},
                      TConnectTimeOutCase{"NoLimitButDeadline", 0, 60s, 1, 60000}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- threads ----------------------------------------------------------------------------

// Two threads run whole exchanges on one channel; each exchange writes a
// record of its thread's mark. The lock keeps every record in one piece: the
// server checks each record and counts records and end bytes.
TEST(TCPRemoteChannelThreads, ExchangesUnderTheLockNeverInterleave) {
  constexpr int kRecordSize = 3000;  // more than two sends
  constexpr int kExchanges = 20;
  std::mutex mutex;
  std::condition_variable counted;
  int records = 0;
  int end_bytes = 0;
  int broken_records = 0;
  // The handler runs for one connection at a time, reading a byte at a time; an empty read means
  // the client closed the connection.
  TLoopbackServer server([&](TLoopbackConnection& connection) {
    for (;;) {
      const std::string first = connection.ReadBytes(1);
      if (first.empty()) return;
      std::lock_guard guard(mutex);
      // A zero first byte is taken as an end byte. A record never starts with zero, because its
      // count is written low byte first and 3000 is 0x0BB8, whose low byte is 0xB8.
      if (first[0] == '\0') {
        ++end_bytes;
      } else {
        // The rest of the count, then the units of one mark.
        const std::string rest = connection.ReadBytes(3 + 2 * kRecordSize);
        const std::string units = rest.substr(3);
        // A record is whole only if every unit is the first unit's mark, 'a' or 'b', followed by a
        // zero byte; a record broken up by the other thread's data fails this check.
        bool uniform = units.size() == 2 * kRecordSize && (units[0] == 'a' || units[0] == 'b');
        for (size_t unit = 0; uniform && unit < kRecordSize; ++unit) {
          uniform = units[2 * unit] == units[0] && units[2 * unit + 1] == '\0';
        }
        ++records;
        if (!uniform) ++broken_records;
      }
      counted.notify_all();
    }
  });
  auto channel = LoopbackChannel(server.Port());
  // Both threads open and close the same channel, so one thread's Open may join a connection the
  // other opened. The number of connections is therefore not fixed in advance.
  auto run = [&](char mark) {
    const std::string record(kRecordSize, mark);
    for (int exchange = 0; exchange < kExchanges; ++exchange) {
      channel->Open();
      channel->Lock();
      auto writer = channel->CreateWriter();
      writer->WriteString(record);
      // The writer is destroyed while the lock is still held, so nothing of this record is left
      // for after Unlock.
      writer.reset();
      channel->Unlock();
      channel->Close();
    }
  };
  std::thread first(run, 'a');
  std::thread second(run, 'b');
  first.join();
  second.join();
  EXPECT_FALSE(channel->IsOpen());

  std::unique_lock lock(mutex);
  ASSERT_TRUE(counted.wait_for(lock, 10s, [&] { return records == 2 * kExchanges; }));
  EXPECT_EQ(broken_records, 0);
  // Every connection ended with exactly one end byte.
  lock.unlock();
  const int connections = server.ConnectionCount();
  ASSERT_TRUE(server.WaitForConnections(connections));
  lock.lock();
  // One end byte per connection shows that only the last close of each connection wrote it.
  EXPECT_EQ(end_bytes, connections);
}

}  // namespace
