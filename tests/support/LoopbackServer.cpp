#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

// Shared by the serving thread and the test's thread under the server's FMutex. A Descriptor of -1
// means the connection is closed, and Serve sets Ended last, after the close.
struct TLoopbackConnectionState {
  int Descriptor = -1;
  bool Ended = false;
  std::string Received;
  std::string HandlerError;
};

namespace {

// The connection's bytes for the typed reader; every byte is recorded by
// the connection.
class TLoopbackReader : public THalvernReader {
 public:
  explicit TLoopbackReader(TLoopbackConnection& connection) : FConnection(connection) {}
  bool CanRead() override { return true; }
  // Returns fewer than `count` bytes only when ReadBytes stopped at the end of the stream or an
  // error, which is how a typed read learns that the peer closed.
  int32_t Read(void* buffer, int32_t count) override {
    const std::string bytes = FConnection.ReadBytes(static_cast<size_t>(count));
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(buffer));
    return static_cast<int32_t>(bytes.size());
  }

 private:
  TLoopbackConnection& FConnection;
};

class TLoopbackWriter : public THalvernWriter {
 public:
  explicit TLoopbackWriter(TLoopbackConnection& connection) : FConnection(connection) {}
  // All or nothing: the full count when every byte went out, 0 as soon as a send fails.
  int32_t Write(const void* buffer, int32_t count) override {
    const bool written =
        FConnection.Write(std::string_view(static_cast<const char*>(buffer), count));
    return written ? count : 0;
  }

 private:
  TLoopbackConnection& FConnection;
};

}  // namespace

// --- TLoopbackConnection -----------------------------------------------------------

TLoopbackConnection::TLoopbackConnection(TLoopbackServer& server, int index, int descriptor)
    : FServer(server),
      FIndex(index),
      FDescriptor(descriptor),
      FReader(std::make_unique<TLoopbackReader>(*this)),
      FWriter(std::make_unique<TLoopbackWriter>(*this)) {}

TLoopbackConnection::~TLoopbackConnection() = default;

int TLoopbackConnection::Index() const {
  return FIndex;
}

// Reads in pieces of at most 4096 bytes and never asks for more than is still missing. For
// example, with a count of 20 and a peer that sends 6 bytes and closes, it returns those 6 bytes.
// An interrupted recv is retried; 0 (peer closed) or an error ends the loop early.
std::string TLoopbackConnection::ReadBytes(size_t count) {
  std::string bytes;
  char piece[4096];
  while (bytes.size() < count) {
    const size_t wanted = std::min(count - bytes.size(), sizeof piece);
    const ssize_t got = recv(FDescriptor, piece, wanted, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Each piece is recorded before the handler sees it, so Received keeps the bytes even when the
    // handler later throws.
    FServer.Record(FIndex, piece, static_cast<size_t>(got));
    bytes.append(piece, static_cast<size_t>(got));
  }
  return bytes;
}

// Like ReadBytes without a count: it ends only at end of stream or an error, which includes the
// shutdown done by the destructor.
std::string TLoopbackConnection::ReadToEnd() {
  std::string bytes;
  char piece[4096];
  for (;;) {
    const ssize_t got = recv(FDescriptor, piece, sizeof piece, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    FServer.Record(FIndex, piece, static_cast<size_t>(got));
    bytes.append(piece, static_cast<size_t>(got));
  }
  return bytes;
}

bool TLoopbackConnection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may accept only part of the bytes, so the loop drops the sent prefix and retries.
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
    const ssize_t sent = send(FDescriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

THalvernReader& TLoopbackConnection::Reader() {
  return *FReader;
}
THalvernWriter& TLoopbackConnection::Writer() {
  return *FWriter;
}

// Both Close and Abort go through CloseConnection, which acts once; afterwards the descriptor is
// -1, so Serve skips its drain.
void TLoopbackConnection::Close() {
  FServer.CloseConnection(FIndex, false);
}
void TLoopbackConnection::Abort() {
  FServer.CloseConnection(FIndex, true);
}

// --- TLoopbackServer ---------------------------------------------------------------

TLoopbackServer::TLoopbackServer(THandler handler) : FHandler(std::move(handler)) {
  FListenDescriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenDescriptor < 0) throw std::runtime_error("loopback server: socket failed");
  // The port is left at 0, so bind picks a free port; getsockname then writes the chosen port back
  // into `address`.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(FListenDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(FListenDescriptor, 16) != 0 ||
      getsockname(FListenDescriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // A throwing constructor gets no destructor call, so the listening descriptor must be closed
    // here.
    close(FListenDescriptor);
    throw std::runtime_error("loopback server: bind or listen failed");
  }
  FPort = ntohs(address.sin_port);
  // Started last, once FPort is set and the socket is listening.
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TLoopbackServer::~TLoopbackServer() {
  // Set before the shutdown, so AcceptLoop returns on the failing accept instead of looping on.
  FStopping = true;
  // Shutting the listening socket down wakes the blocked accept.
  shutdown(FListenDescriptor, SHUT_RDWR);
  // Joined before FConnections and FThreads are touched, so no connection or thread can be added
  // while they are walked.
  FAcceptThread.join();
  {
    std::lock_guard guard(FMutex);
    for (auto& connection : FConnections) {
      // shutdown rather than close: it wakes recv calls blocked in handlers or drains, while
      // CloseConnection stays the only place that closes.
      if (connection->Descriptor >= 0) shutdown(connection->Descriptor, SHUT_RDWR);
    }
  }
  // Joined outside the lock, because each serving thread takes FMutex on its way out.
  for (auto& thread : FThreads) thread.join();
  close(FListenDescriptor);
}

void TLoopbackServer::AcceptLoop() {
  while (!FStopping) {
    const int descriptor = accept4(FListenDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor < 0) {
      // EINTR and ECONNABORTED (a client that left before being accepted) are passing conditions;
      // any other error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down by the destructor
    }
    std::lock_guard guard(FMutex);
    // The destructor may have set FStopping after accept returned; checking again under the lock
    // keeps a serving thread from starting after the stop.
    if (FStopping) {
      close(descriptor);
      return;
    }
    const int index = static_cast<int>(FConnections.size());
    FConnections.push_back(std::make_unique<TLoopbackConnectionState>());
    FConnections.back()->Descriptor = descriptor;
    // The thread is stored under the same lock the destructor takes, so it is always joined.
    FThreads.emplace_back([this, index] { Serve(index); });
  }
}

void TLoopbackServer::Serve(int index) {
  int descriptor;
  {
    std::lock_guard guard(FMutex);
    descriptor = FConnections[index]->Descriptor;
  }
  TLoopbackConnection connection(*this, index, descriptor);
  // Only std::exception is caught; its message is kept, and the connection is still drained and
  // closed afterwards.
  try {
    if (FHandler) FHandler(connection);
  } catch (const std::exception& e) {
    std::lock_guard guard(FMutex);
    FConnections[index]->HandlerError = e.what();
  }
  bool closed;
  {
    std::lock_guard guard(FMutex);
    closed = FConnections[index]->Descriptor < 0;
  }
  // When the handler closed or aborted, the descriptor is already -1 and nothing is drained;
  // otherwise the rest of the peer's bytes are read and recorded until it closes.
  if (!closed) connection.ReadToEnd();
  CloseConnection(index, false);
  {
    std::lock_guard guard(FMutex);
    FConnections[index]->Ended = true;
  }
  // Notified outside the lock; the waiters' predicates check Ended again under FMutex.
  FEnded.notify_all();
}

void TLoopbackServer::Record(int index, const char* data, size_t count) {
  std::lock_guard guard(FMutex);
  FConnections[index]->Received.append(data, count);
}

void TLoopbackServer::CloseConnection(int index, bool reset) {
  // The lock makes a Close or Abort from the handler and the close at the end of Serve act only
  // once; resetting the descriptor to -1 marks the connection closed.
  std::lock_guard guard(FMutex);
  int& descriptor = FConnections[index]->Descriptor;
  if (descriptor < 0) return;
  if (reset) {
    // A zero linger time makes close send a reset instead of an orderly end.
    linger no_linger{1, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &no_linger, sizeof no_linger);
  } else {
    // The orderly path sends FIN with SHUT_WR before close.
    shutdown(descriptor, SHUT_WR);
  }
  close(descriptor);
  descriptor = -1;
}

bool TLoopbackServer::WaitForConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(FMutex);
  // The predicate is checked before any wait, so the call returns at once when enough connections
  // have already ended. It counts ended connections in general, not connections 0 to count-1.
  return FEnded.wait_for(lock, timeout, [&] {
    int ended = 0;
    for (const auto& connection : FConnections) ended += connection->Ended ? 1 : 0;
    return ended >= count;
  });
}

int TLoopbackServer::ConnectionCount() {
  std::lock_guard guard(FMutex);
  return static_cast<int>(FConnections.size());
}

bool TLoopbackServer::WaitForConnectionEnded(int index, std::chrono::milliseconds timeout) {
  std::unique_lock lock(FMutex);
  return FEnded.wait_for(lock, timeout, [&] {
    // An index not yet accepted simply keeps the wait going, so a test can wait for a connection
    // that has not yet been made.
    return index >= 0 && index < static_cast<int>(FConnections.size()) &&
           FConnections[static_cast<size_t>(index)]->Ended;
  });
}

int TLoopbackServer::EndedCount() {
  std::lock_guard guard(FMutex);
  int ended = 0;
  for (const auto& connection : FConnections) ended += connection->Ended ? 1 : 0;
  return ended;
}

std::string TLoopbackServer::Received(int index) {
  std::lock_guard guard(FMutex);
  if (index < 0 || index >= static_cast<int>(FConnections.size())) return "";
  // A copy taken under the lock; while the connection is still open it may hold only part of the
  // bytes.
  return FConnections[index]->Received;
}

std::string TLoopbackServer::HandlerError(int index) {
  std::lock_guard guard(FMutex);
  if (index < 0 || index >= static_cast<int>(FConnections.size())) return "";
  return FConnections[index]->HandlerError;
}

uint16_t ClosedLoopbackPort() {
  // Binding to port 0 makes the system pick a free port, and closing the socket right away leaves
  // nothing listening on that port.
  const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  close(descriptor);
  return ntohs(address.sin_port);
}
