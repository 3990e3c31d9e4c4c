// Synchronisation through the reference server, in-process over loopback:
// synchronisations per second of two clients exchanging one-object edits
// (each round A sends its edit, B fetches and plays it back), and the time
// to load a storage of 100 000 objects, printed next to copying the same
// number of bytes over a bare TCP connection, which bounds what any load
// over loopback can reach.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/HalvernDataSample.h"
#include "remote/HalvernClasses.h"
#include "support/SampleSyncServer.h"

namespace {

const TGUID kFile = *TGUID::Parse("{B0000000-0000-4000-8000-000000000001}");

// Every user logs in with this password.
constexpr const char* kPassword = "pw";

void AddRooms(THalvernSampleStorage& storage, int count) {
  for (int i = 0; i < count; ++i) {
    auto room = HalvernMakeDataObject<THalvernSampleRoom>(&storage);
    room->SetName("Raum " + std::to_string(i));
    room->SetCapacity(i % 40);
    storage.Rooms().Add(room.release());
  }
}

void BM_TwoClientSynchronisations(benchmark::State& state) {
  TSampleSyncServer server({{"anna", kPassword}, {"ben", kPassword}});
  TSampleSyncClient a(server.Port(), "anna", kPassword);
  TSampleSyncClient b(server.Port(), "ben", kPassword);
  AddRooms(a.Storage, 10);
  a.Proxy->Store(kFile, "plan");
  b.Proxy->Load(kFile, "plan");
  std::string message;
  int round = 0;
  for (auto _ : state) {
    auto& room = dynamic_cast<THalvernSampleRoom&>(*a.Storage.Rooms().GetItem(0));
    room.SetCapacity(++round);
    if (a.Proxy->Synchronize(message) != ssrNoNewData) state.SkipWithError("A's sync failed");
    if (b.Proxy->Synchronize(message) != ssrNewData) state.SkipWithError("B's sync failed");
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TwoClientSynchronisations)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kLargeStorage = 100000;

void BM_LoadLargeStorage(benchmark::State& state) {
  TSampleSyncServer server({{"anna", kPassword}, {"ben", kPassword}});
  TSampleSyncClient a(server.Port(), "anna", kPassword);
  TSampleSyncClient b(server.Port(), "ben", kPassword);
  AddRooms(a.Storage, kLargeStorage);
  a.Proxy->Store(kFile, "plan");
  THalvernMemoryStream zipped;
  a.Storage.SaveToZIPStream(zipped);
  for (auto _ : state) {
    b.Proxy->Load(kFile, "plan");
    if (b.Storage.Rooms().Count() != kLargeStorage) state.SkipWithError("load incomplete");
  }
  state.SetBytesProcessed(state.iterations() * zipped.Size());
  state.counters["compressed_bytes"] = static_cast<double>(zipped.Size());
}
BENCHMARK(BM_LoadLargeStorage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compressed size of the 100 000-room storage.
int64_t LargeStorageSize() {
  THalvernSampleStorage storage;
  AddRooms(storage, kLargeStorage);
  THalvernMemoryStream zipped;
  storage.SaveToZIPStream(zipped);
  return zipped.Size();
}

// One connection per round: the server writes `size` bytes, the client
// reads them all.
void BM_BareTcpCopy(benchmark::State& state) {
  const int64_t size = LargeStorageSize();
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 16);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread sender([&] {
    const std::vector<char> bytes(static_cast<size_t>(size), 'x');
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) return;
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(connection);
    }
  });
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int64_t received = 0;
    for (ssize_t n; (n = recv(client, buffer.data(), buffer.size(), 0)) > 0;) received += n;
    close(client);
    if (received != size) state.SkipWithError("short copy");
  }
  shutdown(listener, SHUT_RDWR);
  close(listener);
  sender.join();
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_BareTcpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RegisterRemoteMessageClasses();
  RegisterDataSampleClasses();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
