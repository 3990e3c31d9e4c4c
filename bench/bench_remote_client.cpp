// Complete exchanges of the remote client per second, the way the gateway
// makes them for every forwarded request: a channel, a client and a storage
// service proxy of their own, one custom call (login, call and the closing
// byte on one connection), and the logoff on a second connection when the
// client is freed. Measured from 1 and from 16 threads against a minimal
// loopback server, and printed next to bare TCP connect/close pairs against
// the same server, which bound what any exchange over new connections can
// reach.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteProtocol.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"

namespace {

// --- a minimal central server ---------------------------------------------------------
//
// A pool of threads accepts on one listening socket; each serves its
// connection until the client's closing byte: logins get a fixed session
// and no profile, calls are answered with one String, logoffs with 0. It
// knows only the value kinds the benchmark sends.

class TConnectionReader {
 public:
  explicit TConnectionReader(int descriptor) : FDescriptor(descriptor) {}

  // False when the peer closed first.
  bool Read(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      const ssize_t got = recv(FDescriptor, out, count, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      count -= static_cast<size_t>(got);
    }
    return true;
  }
  bool Skip(size_t count) {
    char scratch[512];
    while (count > 0) {
      const size_t piece = std::min(count, sizeof scratch);
      if (!Read(scratch, piece)) return false;
      count -= piece;
    }
    return true;
  }
  template <class T>
  bool Value(T& value) {
    return Read(&value, sizeof value);
  }
  bool SkipString() {
    int32_t units = 0;
    return Value(units) && Skip(static_cast<size_t>(std::max(units, 0)) * 2);
  }

 private:
  int FDescriptor;
};

bool SendAll(int descriptor, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Status 0, a session, no profile.
const std::string kLoginReply = Bytes({0, 1, 0, 0, 0, 2, 0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0});
// Status 0 after the body, then ErrorCode 0 and one String "ok".
const std::string kCallReply = Bytes({0, 0, 0, 1, 0, 0, 0, 18, 2, 0, 0, 0, 'o', 0, 'k', 0});

// Reads a request body of the kinds the benchmark sends: GUID, Byte, String.
bool SkipRequestBody(TConnectionReader& in) {
  uint16_t service = 0, id = 0;
  int32_t count = 0;
  if (!in.Value(service) || !in.Value(id) || !in.Value(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t tag = 0;
    if (!in.Value(tag)) return false;
    switch (tag) {
      case vtypeGuid:
        if (!in.Skip(16)) return false;
        break;
      case vtypeByte:
        if (!in.Skip(1)) return false;
        break;
      case vtypeString:
        if (!in.SkipString()) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

void ServeConnection(int descriptor) {
  TConnectionReader in(descriptor);
  for (;;) {
    uint8_t command = 0;
    if (!in.Value(command) || command == cmdEnd) return;
    bool ok = true;
    switch (command) {
      case cmdLogin:
        ok = in.SkipString() && in.SkipString() && in.SkipString() &&
             SendAll(descriptor, kLoginReply);
        break;
      case cmdLogoff:
        ok = in.Skip(16) && SendAll(descriptor, Bytes({0}));
        break;
      case cmdCall:
        ok = in.Skip(16) && SendAll(descriptor, Bytes({0})) && SkipRequestBody(in) &&
             SendAll(descriptor, kCallReply);
        break;
      default:
        return;
    }
    if (!ok) return;
  }
}

class TMinimalServer {
 public:
  static constexpr int kWorkers = 32;

  TMinimalServer() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListen, 256) != 0) {
      throw std::runtime_error("the benchmark server cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    for (int i = 0; i < kWorkers; ++i) FWorkers.emplace_back([this] { AcceptLoop(); });
  }
  ~TMinimalServer() {
    shutdown(FListen, SHUT_RDWR);  // wakes the threads blocked in accept
    for (std::thread& worker : FWorkers) worker.join();
    close(FListen);
  }

  uint16_t Port() const { return FPort; }

 private:
  void AcceptLoop() {
    for (;;) {
      const int descriptor = accept(FListen, nullptr, nullptr);
      if (descriptor < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ServeConnection(descriptor);
      close(descriptor);
    }
  }

  int FListen = -1;
  uint16_t FPort = 0;
  std::vector<std::thread> FWorkers;
};

TMinimalServer& Server() {
  static TMinimalServer server;
  return server;
}

// --- the benchmarks --------------------------------------------------------------------

const TGUID kFile = TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}").value();

void BM_RemoteClientExchange(benchmark::State& state) {
  const uint16_t port = Server().Port();
  for (auto _ : state) {
    THalvernTCPRemoteChannel channel;
    channel.SetRemoteHost("127.0.0.1");
    channel.SetRemotePort(port);
    auto client = std::make_unique<THalvernRemoteClient>(&channel);
    client->SetVersion(kHalvernClientVersion);
    client->SetUserName("benchmark");
    client->SetPassword("secret");
    {
      THalvernRemoteStorageServiceProxy proxy(client.get(), nullptr);
      THalvernRemoteParamsQueue params;
      params.PushString("GetIndexPage");
      params.PushByte(1);
      std::unique_ptr<THalvernRemoteParamsQueue> result = proxy.CustomCall(kFile, params);
      benchmark::DoNotOptimize(result);
    }
    client.reset();  // logs off on a second connection
  }
  state.counters["exchanges/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RemoteClientExchange)->Threads(1)->Threads(16)->UseRealTime()->MinTime(0.5);

void BM_TcpConnectClose(benchmark::State& state) {
  const uint16_t port = Server().Port();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  for (auto _ : state) {
    const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      state.SkipWithError("connect failed");
      close(descriptor);
      break;
    }
    close(descriptor);
  }
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TcpConnectClose)->Threads(1)->Threads(16)->UseRealTime()->MinTime(0.5);

}  // namespace
