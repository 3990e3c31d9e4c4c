/*
 * Relays TCP connections accepted on a kernel-chosen loopback port to a target loopback port and
 * can inject one configured fault into one direction of a connection. An accept thread runs
 * AcceptLoop. Each accepted client gets its own connection to the target and two pump threads, one
 * per direction. FMutex guards the fault, the connection list and the accept count. Relay copies
 * the fault when it accepts a connection, so SetFault only affects connections accepted
 * afterwards. The destructor stops accepting, shuts open connections down, wakes stalled or paused
 * pumps through FStopped and joins every thread.
 */
#include "FaultRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

// Both pumps share this object through a shared_ptr, while FConnections holds only weak
// references. The sockets are closed when the last pump lets go of it.
struct TFaultRelay::TConnection {
  int Client = -1;
  int Server = -1;

  // Shuts both sockets down: the pumps' reads and writes end at once.
  void ShutDown() const {
    if (Client >= 0) shutdown(Client, SHUT_RDWR);
    if (Server >= 0) shutdown(Server, SHUT_RDWR);
  }
  ~TConnection() {
    if (Client >= 0) close(Client);
    if (Server >= 0) close(Server);
  }
};

namespace {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int ConnectToLoopback(uint16_t port) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return -1;
  const sockaddr_in address = LoopbackAddress(port);
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool WriteAll(int descriptor, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t written = send(descriptor, data, count, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

TFaultRelay::TFaultRelay(uint16_t target_port) : FTargetPort(target_port) {
  FListenDescriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
  // FPort.
  if (FListenDescriptor < 0 ||
      bind(FListenDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(FListenDescriptor, 128) != 0 ||
      getsockname(FListenDescriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (FListenDescriptor >= 0) close(FListenDescriptor);
    throw std::runtime_error("fault relay: bind or listen failed");
  }
  FPort = ntohs(address.sin_port);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TFaultRelay::~TFaultRelay() {
  // The listening socket is shut down before the join but closed only after it, so its descriptor
  // cannot be reused while accept4 still uses it. Cutting the connections ends pumps blocked in
  // recv, and the notify releases the ones waiting in Pause or StallUntilDestroyed, so every join
  // can return.
  FStopping = true;
  // Shutting the listening socket down wakes the blocked accept.
  shutdown(FListenDescriptor, SHUT_RDWR);
  FAcceptThread.join();
  close(FListenDescriptor);
  CutOpenConnections();
  FStopped.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

void TFaultRelay::SetFault(const TRelayFault& fault) {
  std::lock_guard<std::mutex> lock(FMutex);
  FFault = fault;
}

void TFaultRelay::CutOpenConnections() {
  std::lock_guard<std::mutex> lock(FMutex);
  for (const auto& weak : FConnections) {
    if (const auto connection = weak.lock()) connection->ShutDown();
  }
}

int TFaultRelay::ConnectionCount() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FAccepted;
}

int TFaultRelay::FaultsStruck() {
  return FFaultsStruck;
}

void TFaultRelay::AcceptLoop() {
  while (!FStopping) {
    const int client = accept4(FListenDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // An interrupted call or an aborted handshake is retried. Any other error, including the one
      // caused by the destructor's shutdown, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Relay(client);
  }
}

void TFaultRelay::Relay(int client) {
  auto connection = std::make_shared<TConnection>();
  connection->Client = client;
  connection->Server = ConnectToLoopback(FTargetPort);
  std::lock_guard<std::mutex> lock(FMutex);
  // The index is counted even when the target cannot be reached, so a fault's Connection number
  // matches the order in which connections were accepted.
  const int index = FAccepted++;
  // Returning drops the only shared_ptr, so the destructor closes the client socket.
  if (connection->Server < 0) return;  // closes the client's connection
  TRelayFault fault = FFault;
  // A fault bound to another index is disabled for this connection, while a negative Connection
  // applies the fault to every connection.
  if (fault.Connection >= 0 && fault.Connection != index) fault.Kind = TRelayFaultKind::None;
  FConnections.push_back(connection);
  for (const TRelayDirection direction : {TRelayDirection::ToServer, TRelayDirection::ToClient}) {
    FThreads.emplace_back([this, connection, direction, fault] {
      // Only the pump of the fault's direction receives the fault; the other pump gets a
      // default-built TRelayFault.
      Pump(*connection, direction, fault.Direction == direction ? fault : TRelayFault{});
    });
  }
}

void TFaultRelay::Pump(TConnection& connection, TRelayDirection direction,
                       const TRelayFault& fault) {
  const bool to_server = direction == TRelayDirection::ToServer;
  const int from = to_server ? connection.Client : connection.Server;
  const int to = to_server ? connection.Server : connection.Client;
  uint64_t passed = 0;
  bool struck = false;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t received = recv(from, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    size_t count = static_cast<size_t>(received);
    const uint64_t end = passed + count;
    // The fault strikes in the piece that contains AtByte. For example, with 100 bytes already
    // passed, a 50-byte piece and AtByte 120, `before` is 20.
    if (fault.Kind != TRelayFaultKind::None && !struck && fault.AtByte < end) {
      struck = true;
      ++FFaultsStruck;
      // The bytes before the fault's byte pass unchanged first.
      const size_t before = static_cast<size_t>(std::max(fault.AtByte, passed) - passed);
      // Corrupt forwards nothing here; the piece is sent whole below, with its bytes inverted.
      if (fault.Kind != TRelayFaultKind::Corrupt && !WriteAll(to, buffer, before)) break;
      // Stall never forwards the rest of the piece and holds this thread until the relay is
      // destroyed.
      if (fault.Kind == TRelayFaultKind::Stall) return StallUntilDestroyed();
      // Cut shuts both sockets down, so the other pump ends too. Returning here skips the closing
      // SHUT_WR.
      if (fault.Kind == TRelayFaultKind::Cut) return connection.ShutDown();
      if (fault.Kind == TRelayFaultKind::Delay) {
        if (!Pause(fault.Delay)) break;
        // After the pause, the unsent bytes move to the front of the buffer. `passed` takes in the
        // 20 bytes already sent, so Corrupt offsets stay correct.
        std::copy(buffer + before, buffer + count, buffer);
        count -= before;
        passed += before;
      }
    }
    if (fault.Kind == TRelayFaultKind::Corrupt) {
      // Inverts the bytes of this piece that lie in [AtByte, AtByte + Length).
      const uint64_t first = std::max(fault.AtByte, passed);
      // A range may span several pieces, since each piece clamps it to its own bytes. For example,
      // with AtByte 120, Length 4 and passed 100, buffer bytes 20 to 23 are inverted.
      const uint64_t last = std::min(fault.AtByte + fault.Length, passed + count);
      for (uint64_t at = first; at < last; ++at) buffer[at - passed] ^= '\xFF';
    }
    if (!WriteAll(to, buffer, count)) break;
    passed += count;
  }
  // Passes the end on: the other side sees the close of this direction.
  shutdown(to, SHUT_WR);
}

bool TFaultRelay::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(FMutex);
  // Returns true when the pause ran its full length, and false as soon as the relay is stopping.
  return !FStopped.wait_for(lock, pause, [this] { return FStopping.load(); });
}

void TFaultRelay::StallUntilDestroyed() {
  std::unique_lock<std::mutex> lock(FMutex);
  FStopped.wait(lock, [this] { return FStopping.load(); });
}
