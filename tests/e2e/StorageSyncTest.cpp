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

#include "support/SampleStorage.h"
#include "support/SampleSyncServer.h"

namespace {

using namespace sample_storage;

const TGUID kFile = *TGUID::Parse("{5A3F1C20-7B4D-4E8A-9C61-0D2E3F405162}");

// One client with the helpers of these tests.
struct TSyncClient : TSampleSyncClient {
  TSyncClient(uint16_t port, const std::string& user)
      : TSampleSyncClient(port, user, user + "-pw") {}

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
  std::unique_ptr<TSyncClient> NewClient(const std::string& user) {
    return std::make_unique<TSyncClient>(FServer.Port(), user);
  }

  // A stores a plan with two rooms as F; B loads it.
  void StoreAndLoad(TSyncClient& a, TSyncClient& b) {
    AddRoom(a.Storage, "R1");
    AddRoom(a.Storage, "R2");
    a.Proxy->Store(kFile, "plan");
    b.Proxy->Load(kFile, "plan");
  }

  TSampleSyncServer FServer{{{"anna", "anna-pw"}, {"ben", "ben-pw"}, {"carl", "carl-pw"}}};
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

// The service's bounds, tried straight on the service with small bounds: a
// body above the first is refused before it is read, and one that inflates
// beyond the second is refused while it inflates; neither changes the file.
TEST(StorageServiceLimits, ABodyAboveEitherBoundIsRefusedWithCode3) {
  TTempFolder folder;
  TRefStorageService service(
      folder.File("storage"), [] { return std::make_unique<THalvernSampleStorage>(); },
      TRefStorageLimits{4096, 65536});
  const TGUID session = TGUID::Create();
  THalvernSampleStorage plan;
  AddRoom(plan, "R1");
  AddRoom(plan, "R2");
  const std::string stored = Zipped(plan);
  // Names that fill the inflated form but compress to almost nothing.
  const std::string long_name(20000, 'a');
  THalvernSampleStorage inflating;
  for (int i = 0; i < 8; ++i) AddRoom(inflating, long_name);
  plan.ChangeLog().Activate();
  Room(plan, 0).SetName(long_name + long_name);
  const std::string inflating_log = Zipped(plan.ChangeLog());
  plan.ChangeLog().Clear();
  Room(plan, 1).SetName("R2b");
  const std::string small_log = Zipped(plan.ChangeLog());
  std::string incompressible;
  for (int i = 0; i < 5000; ++i) incompressible += static_cast<char>((i * 7919 + i / 3) % 251);

  // The inflating bodies pass the first bound: the second one refuses them.
  ASSERT_LT(Zipped(inflating).size(), 4096u);
  ASSERT_LT(inflating_log.size(), 4096u);
  struct TCase {
    const char* What;
    uint16_t ID;
    std::string Body;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"a small storage is stored", 3, stored, 0},
      {"a body above the first bound", 3, incompressible, kRefStorageBadRequest},
      {"a storage inflating beyond the second bound", 3, Zipped(inflating), kRefStorageBadRequest},
      {"a change log inflating beyond the second bound", 4, inflating_log, kRefStorageBadRequest},
      {"a small change log is played back", 4, small_log, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    THalvernRemoteRequest request(4);
    request.SetID(c.ID);
    request.ParamsQueue().PushGuid(kFile);
    request.ParamsQueue().PushBinary(StreamOf(c.Body).release(), true);
    THalvernRemoteResponse response;
    service.Answer(session, "anna", request, response);
    EXPECT_EQ(response.ErrorCode(), c.Code) << response.ErrorMessage();
    if (c.Code != 0) {
      EXPECT_NE(response.ErrorMessage().find("zu groß"), std::string::npos);
    }
  }
  // Only the small change log reached the stored copy.
  THalvernRemoteRequest load(4);
  load.SetID(1);
  load.ParamsQueue().PushGuid(kFile);
  THalvernRemoteResponse loaded;
  service.Answer(session, "anna", load, loaded);
  ASSERT_EQ(loaded.ErrorCode(), 0);
  std::unique_ptr<THalvernMemoryStream> body(loaded.ParamsQueue().PopBinary());
  THalvernSampleStorage copy;
  body->SetPosition(0);
  copy.LoadFromZIPStream(*body);
  EXPECT_EQ(Content(copy), (std::vector<std::string>{"R1@0", "R2b@1"}));
}

}  // namespace
