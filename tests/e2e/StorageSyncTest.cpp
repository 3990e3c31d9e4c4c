// Two and three clients keep one data storage in step through the reference
// server over loopback TCP: load and store, synchronisation in both
// directions, conflicts, a file stored anew, an edit made on another thread
// during a synchronisation, and the server's refusals.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "server/RefServer.h"
#include "server/RefStorageService.h"
#include "support/SampleStorage.h"
#include "support/TempFolder.h"

namespace {

using namespace sample_storage;

const TGUID kFile = *TGUID::Parse("{5A3F1C20-7B4D-4E8A-9C61-0D2E3F405162}");

class TNoPages : public TRefPageService {
 public:
  std::string Answer(const TGUID&, THalvernRemoteParamsQueue&, bool) override {
    throw ERefServiceError(2, "no pages here");
  }
};

// One client: its channel, remote client, storage and proxy.
struct TSyncClient {
  THalvernTCPRemoteChannel Channel;
  std::unique_ptr<THalvernRemoteClient> Client;
  THalvernSampleStorage Storage;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> Proxy;

  TSyncClient(uint16_t port, const std::string& user) {
    Channel.SetRemoteHost("127.0.0.1");
    Channel.SetRemotePort(port);
    Client = std::make_unique<THalvernRemoteClient>(&Channel);
    Client->SetVersion("6.0.173");
    Client->SetUserName(user);
    Client->SetPassword(user + "-pw");
    Proxy = std::make_unique<THalvernRemoteStorageServiceProxy>(Client.get(), &Storage);
  }
  ~TSyncClient() { Proxy->Close(true); }

  THalvernRemoteStorageSynchronizeResult Sync(std::string* message = nullptr) {
    std::string text;
    const THalvernRemoteStorageSynchronizeResult result = Proxy->Synchronize(text);
    if (message != nullptr) *message = text;
    return result;
  }
  // An edit as another thread of the program makes it: under the write lock.
  void Rename(int index, const std::string& name) {
    Storage.BeginWrite();
    Room(Storage, index).SetName(name);
    Storage.EndWrite();
  }
};

// The rooms' names and versions: what two copies must agree on (the times
// of the changes differ between copies).
std::vector<std::string> Content(THalvernSampleStorage& storage) {
  std::vector<std::string> content;
  for (int i = 0; i < storage.Rooms().Count(); ++i) {
    content.push_back(Room(storage, i).Name() + "@" + std::to_string(Room(storage, i).Version()));
  }
  return content;
}

class StorageSyncTest : public testing::Test {
 protected:
  StorageSyncTest()
      : FService(FFolder.File("storage"),
                 [] { return std::make_unique<THalvernSampleStorage>(); }) {
    for (const char* name : {"anna", "ben", "carl"}) {
      TRefUser user;
      user.Name = name;
      user.PasswordHash = HashRefPassword(std::string(name) + "-pw");
      FUsers.AddUser(user);
    }
    TRefServerConfig config;
    config.ListenPort = 0;
    config.Threads = 4;
    config.Storage = &FService;
    FServer = std::make_unique<TRefServer>(config, FUsers, FPages);
    FServer->Start();
  }
  ~StorageSyncTest() override { FServer->Stop(); }

  std::unique_ptr<TSyncClient> NewClient(const std::string& user) {
    return std::make_unique<TSyncClient>(FServer->LocalPort(), user);
  }

  // A stores a plan with two rooms as F; B loads it.
  void StoreAndLoad(TSyncClient& a, TSyncClient& b) {
    AddRoom(a.Storage, "R1");
    AddRoom(a.Storage, "R2");
    a.Proxy->Store(kFile, "plan");
    b.Proxy->Load(kFile, "plan");
  }

  TTempFolder FFolder;
  TRefUsers FUsers;
  TNoPages FPages;
  TRefStorageService FService;
  std::unique_ptr<TRefServer> FServer;
};

TEST_F(StorageSyncTest, StoredThenLoadedIsTheSameStreamAndEditsTravel) {
  auto a = NewClient("anna");
  auto b = NewClient("ben");
  StoreAndLoad(*a, *b);
  EXPECT_EQ(Binary(b->Storage), Binary(a->Storage));
  EXPECT_EQ(b->Proxy->Status(), ssOnline);

  a->Rename(0, "Aula");
  EXPECT_EQ(a->Sync(), ssrNoNewData);
  EXPECT_FALSE(a->Proxy->HasUnsentChanges());
  EXPECT_EQ(b->Sync(), ssrNewData);

  EXPECT_EQ(Content(b->Storage), Content(a->Storage));
  EXPECT_EQ(Room(b->Storage, 0).Name(), "Aula");
  EXPECT_TRUE(b->Storage.ChangeLog().IsEmpty()) << "the playback recorded nothing";
  EXPECT_EQ(b->Sync(), ssrNoNewData) << "nothing is played back twice";
  EXPECT_EQ(a->Sync(), ssrNoNewData) << "a client does not get its own changes back";
}

TEST_F(StorageSyncTest, TheSecondOfTwoEditsOfOneObjectIsAConflictNamingTheFirstUser) {
  auto a = NewClient("anna");
  auto b = NewClient("ben");
  StoreAndLoad(*a, *b);
  a->Rename(0, "by anna");
  b->Rename(0, "by ben");
  const std::string display_name = Room(b->Storage, 0).DisplayName();

  EXPECT_EQ(a->Sync(), ssrNoNewData);
  std::string message;
  EXPECT_EQ(b->Sync(&message), ssrConflict);

  EXPECT_EQ(message, "\"" + display_name + "\" wurde bereits von Benutzer \"anna\" modifiziert.");
  EXPECT_EQ(b->Storage.ChangeLog().OperationCount(), 1) << "B keeps its log";
  auto c = NewClient("carl");
  c->Proxy->Load(kFile, "plan");
  EXPECT_EQ(Room(c->Storage, 0).Name(), "by anna") << "the server copy is A's";
  EXPECT_EQ(Content(c->Storage), Content(a->Storage));
}

TEST_F(StorageSyncTest, AFileStoredAnewPutsOtherSessionsOutOfSyncUntilTheyLoad) {
  auto a = NewClient("anna");
  auto b = NewClient("ben");
  auto c = NewClient("carl");
  StoreAndLoad(*a, *b);
  c->Proxy->Load(kFile, "plan");
  AddRoom(c->Storage, "R3");
  c->Proxy->Store();
  b->Rename(1, "B's edit");

  std::string message;
  EXPECT_EQ(b->Sync(&message), ssrChangeLogOutOfSync);
  EXPECT_NE(message, "");
  EXPECT_EQ(b->Storage.ChangeLog().OperationCount(), 1) << "B keeps its log";
  EXPECT_EQ(a->Sync(), ssrChangeLogOutOfSync) << "also without local changes";

  b->Proxy->Load();
  EXPECT_EQ(b->Storage.Rooms().Count(), 3);
  b->Rename(1, "again");
  EXPECT_EQ(b->Sync(), ssrNoNewData);
  EXPECT_EQ(c->Sync(), ssrNewData);
  EXPECT_EQ(Room(c->Storage, 1).Name(), "again");
}

TEST_F(StorageSyncTest, AnEditOnAnotherThreadDuringASynchronisationReachesTheOthers) {
  auto a = NewClient("anna");
  auto b = NewClient("ben");
  StoreAndLoad(*a, *b);
  a->Rename(0, "first");
  std::thread editor;
  std::promise<void> started;
  bool fired = false;
  a->Proxy->OnStreaming = [&](const void*, int64_t, int64_t, bool&) {
    if (fired) return;
    fired = true;
    editor = std::thread([&] {
      started.set_value();
      a->Rename(1, "meanwhile");
    });
    started.get_future().wait();
  };

  EXPECT_EQ(a->Sync(), ssrNoNewData);
  editor.join();
  ASSERT_TRUE(fired);
  a->Proxy->OnStreaming = nullptr;
  EXPECT_TRUE(a->Proxy->HasUnsentChanges()) << "the edit was recorded after the synchronisation";
  EXPECT_EQ(a->Sync(), ssrNoNewData);

  EXPECT_EQ(b->Sync(), ssrNewData);
  EXPECT_EQ(Room(b->Storage, 0).Name(), "first");
  EXPECT_EQ(Room(b->Storage, 1).Name(), "meanwhile");
}

TEST_F(StorageSyncTest, TheServerRefusesUnknownFilesRequestsAndDamagedLogs) {
  auto a = NewClient("anna");
  struct TCase {
    uint16_t ID;
    bool UnknownFile;
    bool Garbage;
    uint16_t Code;
  };
  const TCase cases[] = {{1, true, false, kRefStorageUnknownFile},
                         {7, false, false, kRefStorageUnknownRequest},
                         {3, false, true, kRefStorageBadRequest}};
  for (const TCase& c : cases) {
    THalvernRemoteRequest request(4);
    request.SetID(c.ID);
    request.ParamsQueue().PushGuid(c.UnknownFile ? TGUID::Create() : kFile);
    if (c.Garbage) request.ParamsQueue().PushBinary(StreamOf("no zlib").release(), true);
    const std::unique_ptr<THalvernRemoteResponse> response = a->Client->Call(request);
    EXPECT_EQ(response->ErrorCode(), c.Code) << c.ID;
    EXPECT_NE(response->ErrorMessage(), "") << c.ID;
  }
}

}  // namespace
