// ferulan-refserver: a reference central planning server. It answers the
// remote-call conversation of the gateway's client and renders the pages of
// the plans in its data folder.
//
// Exit codes: 0 after SIGINT or SIGTERM (and after --help and
// --hash-password), 1 when the data folder or the address cannot be used,
// 2 for a bad command line. SIGHUP reads the plans anew.
//
// Under systemd (NOTIFY_SOCKET set) it says READY=1 once the plans are read
// and it listens, STOPPING=1 when a stop begins, and WATCHDOG=1 from its I/O
// loop while the manager's watchdog watches it.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "data/HalvernDataSample.h"
#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernJournal.h"
#include "foundation/HalvernLogSinks.h"
#include "foundation/HalvernLogs.h"
#include "remote/HalvernClasses.h"
#include "server/RefPlanLibrary.h"
#include "server/RefServer.h"
#include "server/RefServerOptions.h"
#include "server/RefStorageService.h"
#include "server/RefUsers.h"
#include "service/HalvernServiceNotifier.h"
#include "version/FerulanVersion.h"

namespace {

std::string ExecutablePath(const char* argv0) {
  std::error_code ignored;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return path.empty() ? std::string(argv0) : path.string();
}

int PrintPasswordHash() {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::cout << HashRefPassword(password) << std::endl;
  return 0;
}

// Blocks the stop signals and SIGHUP in every thread, so that the main
// thread alone receives them with sigwait.
sigset_t BlockServerSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// SIGHUP: the plans are read anew; a folder that does not read leaves them as they were.
void ReloadPlans(TRefPlanLibrary& plans) {
  try {
    plans.Reload();
    HalvernLogManager().AddEntry(letInfo, "plans read anew", kRefServerLogNamespace);
  } catch (const std::exception& error) {
    HalvernLogManager().AddEntry(letError, std::string("plans not read anew: ") + error.what(),
                                 kRefServerLogNamespace);
  }
}

int RunServer(const TRefServerOptions& options) {
  auto console = std::make_unique<THalvernConsoleLog>(false, 0, std::cerr);
  console->SetJournalPrefixes(IsJournalStream(STDERR_FILENO));
  HalvernLogManager().AddLog(std::move(console));
  HalvernLogManager().AddNamespace(kRefServerLogNamespace);

  const std::string users_file =
      (std::filesystem::path(options.DataFolder) / "users.json").string();
  const TRefUsers users = TRefUsers::LoadFromFile(users_file);
  TRefPlanLibrary plans(options.DataFolder);
  // The data storages that clients load, store and synchronise.
  TRefStorageService storages((std::filesystem::path(options.DataFolder) / "storage").string(),
                              [] { return std::make_unique<THalvernSampleStorage>(); });

  TRefServerConfig config;
  config.ListenHost = options.ListenHost;
  config.ListenPort = options.ListenPort;
  config.Threads = options.Threads;
  config.SessionTimeout = std::chrono::seconds(options.SessionTimeoutSeconds);
  config.IdleTimeOut = std::chrono::seconds(options.IdleTimeoutSeconds);
  config.MaxSessions = static_cast<size_t>(options.MaxSessions);
  config.MinVersion = options.MinVersion;
  config.Storage = &storages;
  TRefWorkspaceService workspace((std::filesystem::path(options.DataFolder) / "workspace").string(),
                                 users_file, users);
  config.Workspace = &workspace;

  const sigset_t signals = BlockServerSignals();
  TRefServer server(config, users, plans);
  server.Start();
  std::cout << "listening on " << server.LocalHost() << ":" << server.LocalPort() << std::endl;
  THalvernServiceNotifier service_manager;
  server.FeedWatchdog(service_manager);
  service_manager.Ready();
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) == 0 && signal_number == SIGHUP) ReloadPlans(plans);
  service_manager.Stopping();
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that closes early must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  RegisterRemoteMessageClasses();
  RegisterDataSampleClasses();
  RegisterRemoteWorkspaceClasses();
  const std::string program = argc > 0 ? argv[0] : "ferulan-refserver";
  const char* environment_data = std::getenv("FERULAN_REFSERVER_DATA");
  TRefServerOptions options;
  try {
    options = ParseRefServerOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
                                    environment_data != nullptr ? environment_data : "");
  } catch (const ERefServerUsageError& error) {
    std::cerr << program << ": " << error.what() << "\n" << RefServerUsage(program);
    return 2;
  }
  if (options.ShowHelp) {
    std::cout << RefServerUsage(program);
    return 0;
  }
  if (options.ShowVersion) {
    std::cout << "ferulan-refserver " << kFerulanVersion << std::endl;
    return 0;
  }
  try {
    if (options.HashPassword) return PrintPasswordHash();
    if (options.DataFolder.empty())
      options.DataFolder = DefaultRefDataFolder(ExecutablePath(program.c_str()));
    return RunServer(options);
  } catch (const std::exception& error) {
    std::cerr << JournalPrefix(STDERR_FILENO, THalvernJournalLevel::Error) << program << ": "
              << error.what() << std::endl;
    return 1;
  }
}
