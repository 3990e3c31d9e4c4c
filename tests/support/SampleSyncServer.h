// The reference server keeping sample storages, and clients of the
// reference server, as the synchronisation tests and benchmarks use them:
// the server on a free loopback port with its storage service in a
// temporary folder, and a client with its own channel, remote client,
// storage and proxy.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/HalvernDataSample.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "server/RefServer.h"
#include "server/RefStorageService.h"
#include "support/TempFolder.h"

class TSampleSyncServer {
 public:
  // Each user logs in with the password paired with the name.
  explicit TSampleSyncServer(const std::vector<std::pair<std::string, std::string>>& users,
                             TRefStorageLimits limits = {})
      : FService(
            FFolder.File("storage"), [] { return std::make_unique<THalvernSampleStorage>(); },
            limits) {
    for (const auto& [name, password] : users) {
      TRefUser user;
      user.Name = name;
      user.PasswordHash = HashRefPassword(password);
      FUsers.AddUser(user);
    }
    TRefServerConfig config;
    config.ListenPort = 0;
    config.Threads = 4;
    config.Storage = &FService;
    FServer = std::make_unique<TRefServer>(config, FUsers, FPages);
    FServer->Start();
  }
  ~TSampleSyncServer() { FServer->Stop(); }
  TSampleSyncServer(const TSampleSyncServer&) = delete;
  TSampleSyncServer& operator=(const TSampleSyncServer&) = delete;

  uint16_t Port() const { return FServer->LocalPort(); }
  TRefStorageService& Service() { return FService; }

 private:
  // These servers answer no page calls.
  class TNoPages : public TRefPageService {
   public:
    std::string Answer(const TGUID&, THalvernRemoteParamsQueue&, bool) override {
      throw ERefServiceError(2, "no pages here");
    }
  };

  TTempFolder FFolder;
  TRefUsers FUsers;
  TNoPages FPages;
  TRefStorageService FService;
  std::unique_ptr<TRefServer> FServer;
};

// One client: its channel, remote client, storage (a data storage or a
// workspace) and the proxy that keeps it with the server. Edits never sent
// are dropped with it.
template <class TStorage, class TProxy>
struct TSyncClientOf {
  THalvernTCPRemoteChannel Channel;
  std::unique_ptr<THalvernRemoteClient> Client;
  TStorage Storage;
  std::unique_ptr<TProxy> Proxy;

  TSyncClientOf(uint16_t port, const std::string& user, const std::string& password) {
    Channel.SetRemoteHost("127.0.0.1");
    Channel.SetRemotePort(port);
    Client = std::make_unique<THalvernRemoteClient>(&Channel);
    Client->SetVersion("6.0.173");
    Client->SetUserName(user);
    Client->SetPassword(password);
    Proxy = std::make_unique<TProxy>(Client.get(), &Storage);
  }
  ~TSyncClientOf() { Proxy->Close(true); }
  TSyncClientOf(const TSyncClientOf&) = delete;
  TSyncClientOf& operator=(const TSyncClientOf&) = delete;
};

using TSampleSyncClient = TSyncClientOf<THalvernSampleStorage, THalvernRemoteStorageServiceProxy>;
