// The command line of ferulan-infoserver: where it listens, which extension
// it loads, how many calls run at once and may wait, how many connections it
// holds, the body and time limits, the access log, the one proxy whose
// X-Forwarded-For header is believed, the admin listener and the stop's drain time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "foundation/HalvernExceptions.h"

// A command line that cannot be used; the program shows its usage and ends with 2.
class EHostUsageError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

struct THostOptions {
  std::string ListenHost = "127.0.0.1";  // an address or a host name, without brackets
  uint16_t ListenPort = 8080;            // 0 picks a free port
  std::string ExtensionPath;             // empty: DefaultExtensionPath()
  unsigned Threads = 64;                 // extension calls that may run at once
  unsigned MaxQueuedCalls = 64;          // calls that may wait for a thread; more get 503
  uint64_t MaxConnections = 0;     // client connections held at once; 0: from the descriptor limit
  uint64_t MaxBody = 1024 * 1024;  // largest request body in bytes
  std::string AccessLogPath;       // empty: no access log
  std::optional<boost::asio::ip::address> TrustedProxy;
  unsigned HeaderTimeoutSeconds = 30;     // for the head of a connection's first request
  unsigned KeepAliveTimeoutSeconds = 15;  // for the head of each later request
  // The admin listener (health, readiness, metrics); off unless AdminListen.
  bool AdminListen = false;
  std::string AdminListenHost;
  uint16_t AdminListenPort = 0;
  // How long a stop waits for the calls in flight before it ends them.
  unsigned DrainTimeoutSeconds = 10;
  bool ShowHelp = false;
  bool ShowVersion = false;
};

// Reads the arguments after the program name. Throws EHostUsageError.
THostOptions ParseHostOptions(const std::vector<std::string>& arguments);

// The usage text, one option a line.
std::string HostUsage(std::string_view program_name);

// libferulanIS.so in the lib folder next to the folder of the running program.
std::string DefaultExtensionPath();
