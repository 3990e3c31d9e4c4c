// ferulan-infoserver: serves HTTP on one address and hands every request to
// the extension library (by default the gateway, libferulanIS.so).
//
// Exit codes: 0 after SIGINT or SIGTERM (also when calls were still running
// after --drain-timeout: the stop that was asked for is done), 1 when the
// extension cannot be loaded or started or the address cannot be used, 2 for
// a bad command line.
//
// Under systemd (NOTIFY_SOCKET set) it says READY=1 once it listens with the
// extension started, STOPPING=1 when a stop begins, and WATCHDOG=1 from its
// I/O loop while the manager's watchdog watches it.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/HalvernJournal.h"
#include "host/AccessLog.h"
#include "host/AdminListener.h"
#include "host/DescriptorLimit.h"
#include "host/ExtensionLibrary.h"
#include "host/HostOptions.h"
#include "host/HostServer.h"
#include "host/ServerVariables.h"
#include "service/HalvernServiceNotifier.h"
#include "service/HalvernWatchdogFeeder.h"
#include "version/FerulanVersion.h"

namespace {

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint) {
  const std::string address = AddressText(endpoint.address());
  const bool bracketed = address.find(':') != std::string::npos;
  return (bracketed ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

// What the admin listener shows of the running host and its extension.
TAdminSources AdminSourcesOf(THostServer& server, TExtensionLibrary& extension) {
  TAdminSources sources;
  sources.Serving = [&server] { return !server.Stopping(); };
  sources.Ready = [&extension](std::string& reason) { return extension.CheckReadiness(reason); };
  sources.MetricsPage = [&server, &extension] {
    return server.Metrics().Text() + extension.WriteMetrics();
  };
  return sources;
}

int RunHost(THostOptions options) {
  const uint64_t descriptor_limit = RaiseDescriptorLimit();
  if (options.MaxConnections == 0) {
    options.MaxConnections = DefaultMaxConnections(descriptor_limit, options.Threads);
  }
  const std::string path =
      options.ExtensionPath.empty() ? DefaultExtensionPath() : options.ExtensionPath;
  TExtensionLibrary extension(path);
  extension.GetExtensionVersion();
  std::unique_ptr<TAccessLog> access_log;
  if (!options.AccessLogPath.empty())
    access_log = std::make_unique<TAccessLog>(options.AccessLogPath);

  THalvernServiceNotifier service_manager;
  const auto drain_timeout = std::chrono::seconds(options.DrainTimeoutSeconds);
  bool all_calls_ended = false;
  {
    THostServer server(options, extension, access_log.get());
    server.Start();
    std::cout << "listening on " << EndpointText(server.LocalEndpoint()) << std::endl;
    std::unique_ptr<TAdminListener> admin;
    if (options.AdminListen) {
      admin = std::make_unique<TAdminListener>(options.AdminListenHost, options.AdminListenPort,
                                               AdminSourcesOf(server, extension));
      admin->Start();
      std::cout << "admin listening on " << EndpointText(admin->LocalEndpoint()) << std::endl;
    }
    const THalvernWatchdogFeeder watchdog(server.IoContext(), service_manager);
    service_manager.Ready();
    server.WaitForStopRequest();
    service_manager.Stopping();
    all_calls_ended = server.Stop(drain_timeout);
    // The admin listener calls into the extension: it ends before the
    // extension is told to terminate.
    if (admin) admin->Stop();
    if (!all_calls_ended) {
      // A call is still inside the extension: its thread cannot be joined and
      // the library must stay mapped, so the process ends without unwinding.
      std::cerr << JournalPrefix(STDERR_FILENO, THalvernJournalLevel::Warning)
                << "ferulan-infoserver: calls still running after " << drain_timeout.count()
                << " s; ending anyway" << std::endl;
      extension.TerminateExtension(HSE_TERM_MUST_UNLOAD);
      std::_Exit(0);
    }
  }
  extension.TerminateExtension(HSE_TERM_MUST_UNLOAD);
  extension.Unload();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that closes early must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string program = argc > 0 ? argv[0] : "ferulan-infoserver";
  THostOptions options;
  try {
    options = ParseHostOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const EHostUsageError& error) {
    std::cerr << program << ": " << error.what() << "\n" << HostUsage(program);
    return 2;
  }
  if (options.ShowHelp) {
    std::cout << HostUsage(program);
    return 0;
  }
  if (options.ShowVersion) {
    std::cout << "ferulan-infoserver " << kFerulanVersion << std::endl;
    return 0;
  }
  try {
    return RunHost(options);
  } catch (const EHalvernException& error) {
    std::cerr << JournalPrefix(STDERR_FILENO, THalvernJournalLevel::Error) << program << ": "
              << error.what() << std::endl;
    return 1;
  }
}
