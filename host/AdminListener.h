// TAdminListener: the host's admin listener (--admin-listen), for the
// monitoring only: /healthz, /readyz and /metrics (AdminPages.h), never a
// page of the extension. It has its own I/O context and one thread, so that
// a readiness check that waits for the central server never holds up a
// thread of the public side; a check holds up only the admin requests
// behind it.
//
// Like the public side, it bounds what a client may hold: at most
// kMaxConnections connections (a further one is closed at once), each
// answer ends its connection, and a client that does not send its request
// or take its answer within kTimeout is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/AdminPages.h"

class TAdminListener {
 public:
  static constexpr unsigned kMaxConnections = 16;
  static constexpr auto kTimeout = std::chrono::seconds(10);

  TAdminListener(std::string host, uint16_t port, TAdminSources sources);
  // Stop()s.
  ~TAdminListener();
  TAdminListener(const TAdminListener&) = delete;
  TAdminListener& operator=(const TAdminListener&) = delete;

  // Binds, listens and starts the thread. Throws EHostStartError.
  void Start();
  boost::asio::ip::tcp::endpoint LocalEndpoint() const { return FLocalEndpoint; }
  // Ends every connection and the thread; no source is called afterwards.
  void Stop();

 private:
  class TConnection;
  void Accept();

  std::string FHost;
  uint16_t FPort;
  TAdminSources FSources;
  // Before the I/O context: its connections report their end here while it is destroyed.
  std::atomic<unsigned> FOpenConnections = 0;
  boost::asio::io_context FIoContext;
  boost::asio::ip::tcp::acceptor FAcceptor;
  boost::asio::steady_timer FAcceptRetry;
  boost::asio::ip::tcp::endpoint FLocalEndpoint;
  std::thread FThread;
};
