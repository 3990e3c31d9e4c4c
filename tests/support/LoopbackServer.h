// TLoopbackServer: a scripted TCP server on 127.0.0.1 for tests of code that
// talks over sockets.
//
// It listens on a port the system chooses (Port()) and accepts connections
// until it is destroyed. Each accepted connection gets its own thread, which
// runs the test's handler with a TLoopbackConnection and, when the handler
// returns without closing, keeps reading until the peer closes. Every byte
// received on a connection is recorded, in order, whether the handler read it
// or the drain after it did. The server is built on plain system calls, not
// on the socket classes under test.
//
// Typical use:
//
//   TLoopbackServer server([](TLoopbackConnection& c) {
//     uint8_t command = c.Reader().ReadByte();   // typed reads, recorded
//     c.Writer().WriteByte(0);                    // typed answers
//   });
//   ... connect the code under test to 127.0.0.1:server.Port() ...
//   ASSERT_TRUE(server.WaitForConnections(1));    // connection 0 has ended
//   EXPECT_EQ(server.Received(0), std::string("\x01...", n));
//
// Handler errors (a short read raises EHalvernReaderError) are caught and
// kept per connection in HandlerError(). Destroying the server shuts every
// open connection down, which wakes handlers blocked on the connection, and
// joins all threads; a handler that waits for something else (a promise of
// the test) must be released by the test before the server is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/HalvernStreaming.h"

// A loopback port on which nobody listens: bound once by the system, then freed.
uint16_t ClosedLoopbackPort();

class TLoopbackServer;
struct TLoopbackConnectionState;

// One accepted connection, handed to the handler on the connection's thread.
class TLoopbackConnection {
 public:
  TLoopbackConnection(const TLoopbackConnection&) = delete;
  TLoopbackConnection& operator=(const TLoopbackConnection&) = delete;
  ~TLoopbackConnection();

  // 0 for the first connection accepted, 1 for the next, ...
  int Index() const;

  // Reads up to `count` bytes, fewer only when the peer closed first.
  std::string ReadBytes(size_t count);
  // Reads until the peer closes.
  std::string ReadToEnd();
  // Writes all bytes; false when the peer has gone.
  bool Write(std::string_view bytes);
  // The typed reader and writer of the binary encoding on this connection.
  // The reader's Read returns fewer bytes when the peer closed, so a typed
  // read then raises EHalvernReaderError.
  THalvernReader& Reader();
  THalvernWriter& Writer();

  // Ends the connection in order (FIN); nothing is drained afterwards.
  void Close();
  // Ends the connection with a reset (RST), as a crashed peer would.
  void Abort();

 private:
  friend class TLoopbackServer;
  TLoopbackConnection(TLoopbackServer& server, int index, int descriptor);

  TLoopbackServer& FServer;
  int FIndex;
  int FDescriptor;
  std::unique_ptr<THalvernReader> FReader;
  std::unique_ptr<THalvernWriter> FWriter;
};

class TLoopbackServer {
 public:
  using THandler = std::function<void(TLoopbackConnection& connection)>;

  // Starts listening at once; Port() is valid when the constructor returns.
  // Without a handler every connection is only drained (recorded).
  explicit TLoopbackServer(THandler handler = nullptr);
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;
  ~TLoopbackServer();

  uint16_t Port() const { return FPort; }

  // Waits until at least `count` connections have ended (handler done,
  // drained, closed). False when that did not happen within `timeout`.
  bool WaitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until connection `index` (0-based, in the order of acceptance) has ended.
  bool WaitForConnectionEnded(int index,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Connections accepted so far (ended or not).
  int ConnectionCount();
  // Connections that have ended.
  int EndedCount();
  // The bytes received so far on connection `index` ("" for an unknown index).
  std::string Received(int index);
  // What the handler of connection `index` raised, "" when nothing.
  std::string HandlerError(int index);

 private:
  friend class TLoopbackConnection;
  void AcceptLoop();
  void Serve(int index);
  void Record(int index, const char* data, size_t count);
  // Shuts down and closes the descriptor of connection `index` once.
  void CloseConnection(int index, bool reset);

  THandler FHandler;
  int FListenDescriptor = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::mutex FMutex;
  std::condition_variable FEnded;
  std::vector<std::unique_ptr<TLoopbackConnectionState>> FConnections;
  std::vector<std::thread> FThreads;
  std::thread FAcceptThread;
};
