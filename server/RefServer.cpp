#include "server/RefServer.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <boost/asio/post.hpp>

#include "foundation/HalvernLogs.h"
#include "remote/HalvernSockets.h"
#include "server/RefConnection.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The listen queue of the system: clients beyond MaxConnections wait there.
constexpr int kListenBacklog = 128;
// A failed accept (for example no descriptors left) is retried after this pause.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
// Descriptors kept for the server's own use when the connections' bound
// comes from the descriptor limit: the listener, the logs, the standard
// streams, and room to spare; and per thread the files one command may open
// (a storage file and its replacement).
constexpr uint64_t kProgramReserve = 64;
constexpr uint64_t kReservePerThread = 2;

size_t MaxConnectionsFromDescriptorLimit(int threads) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<size_t>::max();
  }
  const uint64_t reserve = kProgramReserve + kReservePerThread * static_cast<uint64_t>(threads);
  const uint64_t available = static_cast<uint64_t>(limit.rlim_cur);
  return available > reserve ? static_cast<size_t>(available - reserve) : 1;
}

}  // namespace

TRefServer::TNetwork::TNetwork(int threads)
    : Io(threads),
      WorkGuard(Io.get_executor()),
      AcceptStrand(asio::make_strand(Io)),
      Acceptor(AcceptStrand),
      AcceptRetry(AcceptStrand) {}

TRefServer::TRefServer(TRefServerConfig config, const TRefUsers& users, TRefPageService& pages)
    : FConfig(std::move(config)),
      FSessions(FConfig.SessionTimeout, FConfig.Clock, FConfig.MaxSessions),
      FContext{users,
               FSessions,
               pages,
               FConfig.MinVersion,
               FConfig.ReadTimeOut,
               FConfig.IdleTimeOut,
               FStatistics,
               FConfig.Storage,
               FConfig.Workspace,
               FConfig.MaxRequestBytes},
      FLocalHost(FConfig.ListenHost),
      FLocalPort(FConfig.ListenPort),
      FMaxConnections(FConfig.MaxConnections > 0
                          ? FConfig.MaxConnections
                          : MaxConnectionsFromDescriptorLimit(std::max(FConfig.Threads, 1))) {}

TRefServer::~TRefServer() {
  Stop();
}

void TRefServer::Start() {
  {
    THalvernLockGuard guard(FConnectionLock);
    FAcceptPaused = false;
    FAcceptClosed = false;
  }
  const int threads = std::max(FConfig.Threads, 1);
  FNetwork = std::make_unique<TNetwork>(threads);
  try {
    Listen();
  } catch (...) {
    FNetwork.reset();
    throw;
  }
  TNetwork& network = *FNetwork;
  asio::post(network.AcceptStrand, [this] { Accept(); });
  for (int i = 0; i < threads; ++i) network.Threads.emplace_back([&network] { network.Io.run(); });
}

void TRefServer::Listen() {
  // The address as the socket layer reads it: dotted, or the name's first
  // IPv4 address; a name that does not resolve fails to bind.
  const uint32_t address = ntohl(THalvernSocketUtils::GetAddress(FConfig.ListenHost));
  const tcp::endpoint endpoint(asio::ip::address_v4(address), FConfig.ListenPort);
  // Made close-on-exec, as the socket layer makes its sockets: a program
  // that this process starts must not keep the port open.
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (descriptor < 0) throw EHalvernSocketError(SocketErrorFromErrno(errno));
  tcp::acceptor& acceptor = FNetwork->Acceptor;
  boost::system::error_code error;
  acceptor.assign(endpoint.protocol(), descriptor, error);
  if (error) close(descriptor);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(kListenBacklog, error);
  // Accepting follows a wake-up that another may have used up already.
  if (!error) acceptor.non_blocking(true, error);
  tcp::endpoint local;
  if (!error) local = acceptor.local_endpoint(error);
  if (error) throw EHalvernSocketError(SocketErrorFromErrno(error.value()));
  FLocalPort = local.port();
  // A port the system chose is reported with the address it bound.
  if (FConfig.ListenPort == 0) FLocalHost = local.address().to_string();
}

void TRefServer::Stop() {
  if (!FNetwork) return;
  {
    THalvernLockGuard guard(FConnectionLock);
    FAcceptClosed = true;
  }
  FNetwork->WorkGuard.reset();
  // Commands under way finish; no thread starts another.
  FNetwork->Io.stop();
  for (std::thread& thread : FNetwork->Threads) thread.join();
  FNetwork.reset();
}

void TRefServer::FeedWatchdog(THalvernServiceNotifier& notifier) {
  if (FNetwork) FNetwork->Watchdog.emplace(FNetwork->Io, notifier);
}

void TRefServer::Accept() {
  TNetwork& network = *FNetwork;
  // Asio accepts without close-on-exec; the descriptor is taken here with it
  // at once, so that no program started meanwhile inherits a client.
  network.Acceptor.async_wait(tcp::acceptor::wait_read, [this, &network](
                                                            boost::system::error_code error) {
    if (error == asio::error::operation_aborted || !network.Acceptor.is_open()) return;
    const int descriptor =
        error ? -1 : accept4(network.Acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    const int failure = error ? error.value() : errno;
    if (descriptor >= 0) {
      TakeConnection(descriptor);
      return AcceptNextOrPause();
    }
    // The client left before it was taken, or nothing was waiting after all.
    if (!error && (failure == EAGAIN || failure == EWOULDBLOCK || failure == ECONNABORTED ||
                   failure == EINTR)) {
      return Accept();
    }
    Log(std::string("accept failed: ") + EHalvernSocketError(SocketErrorFromErrno(failure)).what());
    network.AcceptRetry.expires_after(kAcceptRetryPause);
    network.AcceptRetry.async_wait([this](boost::system::error_code wait_error) {
      if (!wait_error) AcceptNextOrPause();
    });
  });
}

void TRefServer::TakeConnection(int descriptor) {
  tcp::socket socket(asio::make_strand(FNetwork->Io));
  boost::system::error_code error;
  socket.assign(tcp::v4(), descriptor, error);
  if (error) {
    close(descriptor);
    Log(std::string("accept failed: ") +
        EHalvernSocketError(SocketErrorFromErrno(error.value())).what());
    return;
  }
  ++FStatistics.Connections;
  {
    THalvernLockGuard guard(FConnectionLock);
    ++FOpenConnections;
  }
  std::make_shared<TRefConnection>(std::move(socket), *this)->Start();
}

void TRefServer::AcceptNextOrPause() {
  {
    THalvernLockGuard guard(FConnectionLock);
    if (FAcceptClosed) return;
    if (FOpenConnections >= FMaxConnections) {
      FAcceptPaused = true;
      return;
    }
  }
  Accept();
}

void TRefServer::ConnectionClosed() {
  THalvernLockGuard guard(FConnectionLock);
  --FOpenConnections;
  if (FAcceptPaused && !FAcceptClosed) {
    FAcceptPaused = false;
    asio::post(FNetwork->AcceptStrand, [this] { AcceptNextOrPause(); });
  }
}

void TRefServer::Log(const std::string& text) {
  HalvernLogManager().AddEntry(letError, text, kRefServerLogNamespace);
}
