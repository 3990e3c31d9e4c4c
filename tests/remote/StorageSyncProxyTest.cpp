// Load, store and synchronisation of the storage service proxy against a
// scripted central server: the requests on the wire, the results played
// into the storage, the error codes a synchronisation interprets, and what
// stays when something fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/CentralServerScript.h"
#include "support/SampleStorage.h"

namespace {

using namespace central_server;
using namespace sample_storage;

// Session that every scripted login in this file hands out; CallBytes(kS1) in each expected
// request shows that calls carry it.
const TGUID kS1 = Session(1);
// The file every test loads, stores or synchronises; RequestBody writes this GUID as a fixed hex
// row, so changing the GUID here means changing that row too.
const TGUID kFile = TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}").value();

// Copies each character as one byte, so a std::string of compressed data can be appended to a
// request body unchanged.
TBytes ToBytes(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

// The request body of the storage service: service 4, `id`, the value
// count, the file GUID and, when given, one Binary.
TBytes RequestBody(uint8_t id, const std::string* binary) {
  // Counts the values after the request id: 1 for the GUID alone, 2 when a Binary follows it.
  const uint8_t count = binary != nullptr ? 2 : 1;
  // Layout: two bytes for service 4, two for `id`, four for the value count, then the fixed GUID
  // row that stands for kFile.
  TBytes body = Concat({Hex("04 00"),
                        {id, 0},
                        {count, 0, 0, 0},
                        Hex("14 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF")});
  if (binary != nullptr) {
    // The size goes out low byte first: a 300-byte binary gives 2C 01 00 00 after the leading 1.
    const auto size = static_cast<uint32_t>(binary->size());
    body = Concat({body,
                   {1, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                    static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)},
                   ToBytes(*binary)});
  }
  return body;
}

// Scripted answer for a request whose result the proxy does not read back; the store test uses it
// as the only answer after login.
TStep AnswerNothing() {
  return Call({0, 0, nullptr});
}

// A server copy with two rooms, and its compressed bytes.
struct TServerFile {
  // Server-side copy; tests zip it with Zipped to script load answers, and may change it first.
  THalvernSampleStorage Storage;
  // Points into Storage at room R1, so it stays valid only while Storage lives; the conflict test
  // uses it to raise R1's version before zipping.
  THalvernSampleRoom* Room;
  TServerFile() {
    Room = AddRoom(Storage, "R1");
    AddRoom(Storage, "R2");
  }
};

// Each test builds its own TCentralServer and points the channel at it with UseServer before the
// first proxy call.
class StorageSyncProxyTest : public testing::Test {
 protected:
  // FChannel and FStorage are declared before FClient and FProxy, so they exist when the client
  // and proxy take their addresses, and they are destroyed after them.
  StorageSyncProxyTest()
      : FClient(std::make_unique<THalvernRemoteClient>(&FChannel)),
        FProxy(std::make_unique<THalvernRemoteStorageServiceProxy>(FClient.get(), &FStorage)) {
    FChannel.SetRemoteHost("127.0.0.1");
    FClient->SetVersion("6.0.173");
    FClient->SetUserName("u");
    FClient->SetPassword("p");
  }
  // Passing true lets the close go through even when a test left unsent edits; the close test
  // shows that Close() alone refuses in that case.
  ~StorageSyncProxyTest() override { FProxy->Close(true); }

  void UseServer(TCentralServer& server) { FChannel.SetRemotePort(server.Port()); }

  THalvernTCPRemoteChannel FChannel;
  THalvernSampleStorage FStorage;
  std::unique_ptr<THalvernRemoteClient> FClient;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> FProxy;
  TServerFile FServer;
};

// Expects a load to replace local contents with the server's, leave the change log active and
// empty, and remember the file's id and name.
TEST_F(StorageSyncProxyTest, LoadSendsRequestOneAndTakesTheServersStorage) {
  const std::string stored = Zipped(FServer.Storage);
  TCentralServer server({{Login(kS1), AnswerBinary(stored)}});
  UseServer(server);
  // A local room that must be gone after the load, because the storage is compared with the
  // server's byte for byte.
  AddRoom(FStorage, "local");

  FProxy->Load(kFile, "plan");

  // Connection 0 carries the login, one call with request 1 and only the GUID, and finally the
  // single zero byte that the channel writes when its last close ends the connection.
  EXPECT_EQ(server.Received(0),
            AsText(Concat(
                {LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), RequestBody(1, nullptr), {0}})));
  EXPECT_EQ(Binary(FStorage), Binary(FServer.Storage));
  EXPECT_EQ(FProxy->Status(), ssOnline);
  EXPECT_EQ(FProxy->FileID(), kFile);
  EXPECT_EQ(FProxy->FileName(), "plan");
  // The log is running after the load but holds nothing, so reading the server's data is not
  // recorded as a local edit.
  EXPECT_TRUE(FStorage.ChangeLog().Active());
  EXPECT_TRUE(FStorage.ChangeLog().IsEmpty());
  EXPECT_EQ(FProxy->Operation(), soNone);
}

TEST_F(StorageSyncProxyTest, StoreSendsRequestThreeWithTheCompressedStorage) {
  TCentralServer server({{Login(kS1), AnswerNothing()}});
  UseServer(server);
  AddRoom(FStorage, "mine");
  // Zipped before the call, because request 3 must carry exactly the compressed current storage.
  const std::string expected = Zipped(FStorage);

  FProxy->Store(kFile, "plan");

  EXPECT_EQ(
      server.Received(0),
      AsText(Concat(
          {LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), RequestBody(3, &expected), {0}})));
  EXPECT_EQ(FProxy->Status(), ssOnline);
  EXPECT_EQ(FProxy->FileID(), kFile);
  EXPECT_TRUE(FStorage.ChangeLog().Active());
}

// Sending local edits with request 4 brings back the server's log; playing it back must keep the
// local rename and apply the other client's rename.
TEST_F(StorageSyncProxyTest, SynchronizeSendsTheLocalLogAndPlaysBackTheServers) {
  // The server's answer: another client renamed R2.
  THalvernSampleStorage other;
  // Other starts as an exact copy of the server's storage, so its log applies cleanly to what the
  // proxy loads.
  other.LoadFromBinStream(*StreamOf(Binary(FServer.Storage)));
  // Activated only after loading, so the log holds the single rename and not the load.
  other.ChangeLog().Activate();
  Room(other, 1).SetName("R2 renamed");
  const std::string server_log = Zipped(other.ChangeLog());

  // Two connections: the first answers the load, and the second answers the synchronisation
  // without a new login, because the session from the first is reused.
  TCentralServer server(
      {{Login(kS1), AnswerBinary(Zipped(FServer.Storage))}, {AnswerBinary(server_log)}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  // Recorded in FStorage's change log, which the load left active; this is what makes Synchronize
  // send request 4 and not request 2.
  Room(FStorage, 0).SetName("R1 mine");
  const std::string local_log = Zipped(FStorage.ChangeLog());
  // Starts non-empty to show that a successful Synchronize clears the message.
  std::string message = "stale";

  EXPECT_EQ(FProxy->Synchronize(message), ssrNewData);

  EXPECT_EQ(message, "");
  EXPECT_EQ(server.Received(1), AsText(Concat({CallBytes(kS1), RequestBody(4, &local_log), {0}})));
  // Empty after the exchange: the sent operations were cleared, and playing back the server's log
  // added none.
  EXPECT_TRUE(FStorage.ChangeLog().IsEmpty()) << "sent, and the playback recorded nothing";
  EXPECT_EQ(Room(FStorage, 1).Name(), "R2 renamed");
  EXPECT_EQ(Room(FStorage, 0).Name(), "R1 mine");
  EXPECT_TRUE(FProxy->ServerChangeLog().IsEmpty());
}

// Without local edits there is no log to send, so the proxy fetches with request 2, which has no
// Binary; an empty server log then gives ssrNoNewData.
TEST_F(StorageSyncProxyTest, SynchronizeWithoutLocalEditsFetchesWithRequestTwo) {
  THalvernDataChangeLog empty;
  TCentralServer server(
      {{Login(kS1), AnswerBinary(Zipped(FServer.Storage))}, {AnswerBinary(Zipped(empty))}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  std::string message;

  EXPECT_EQ(FProxy->Synchronize(message), ssrNoNewData);

  EXPECT_EQ(server.Received(1), AsText(Concat({CallBytes(kS1), RequestBody(2, nullptr), {0}})));
}

// Error code the server refuses request 4 with, and the result Synchronize must map it to.
struct TRefusalCase {
  const char* Name;
  uint16_t Code;
  THalvernRemoteStorageSynchronizeResult Result;
};

class StorageSyncRefusal : public StorageSyncProxyTest,
                           public testing::WithParamInterface<TRefusalCase> {};

// A refused send must return the server's message and mapped result, and keep the one local
// operation so that it can be sent again.
TEST_P(StorageSyncRefusal, RequestFourRefusedKeepsTheLocalLog) {
  TCentralServer server({{Login(kS1), AnswerBinary(Zipped(FServer.Storage))},
                         {AnswerError(GetParam().Code, "refused here")}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  Room(FStorage, 0).SetName("R1 mine");
  std::string message;

  EXPECT_EQ(FProxy->Synchronize(message), GetParam().Result);

  EXPECT_EQ(message, "refused here");
  EXPECT_EQ(FStorage.ChangeLog().OperationCount(), 1);
  EXPECT_TRUE(FProxy->HasUnsentChanges());
  EXPECT_EQ(FProxy->Operation(), soNone);
}

// Code 2 maps to ssrConflict and 4 to ssrChangeLogOutOfSync; the third case shows that code 9 is
// also reported as ssrConflict for request 4.
INSTANTIATE_TEST_SUITE_P(StorageSyncProxy, StorageSyncRefusal,
                         testing::Values(TRefusalCase{"Conflict", 2, ssrConflict},
                                         TRefusalCase{"OutOfSync", 4, ssrChangeLogOutOfSync},
                                         TRefusalCase{"Other", 9, ssrConflict}),
                         [](const testing::TestParamInfo<TRefusalCase>& info) {
                           return info.param.Name;
                         });

// On a fetch, code 4 gives the same out-of-sync result and message as on a send.
TEST_F(StorageSyncProxyTest, AFetchRefusedWithOutOfSyncSaysSo) {
  TCentralServer server(
      {{Login(kS1), AnswerBinary(Zipped(FServer.Storage))}, {AnswerError(4, "neu laden")}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  std::string message;

  EXPECT_EQ(FProxy->Synchronize(message), ssrChangeLogOutOfSync);
  EXPECT_EQ(message, "neu laden");
}

// Three connections: the load, then two synchronisations that are both refused with code 9.
TEST_F(StorageSyncProxyTest, AFetchRefusedOtherwiseIsReportedNotTakenForNoNewData) {
  TCentralServer server({{Login(kS1), AnswerBinary(Zipped(FServer.Storage))},
                         {AnswerError(9, "gesperrt")},
                         {AnswerError(9, "gesperrt")}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  std::string message;

  // With no OnError handler set, the refusal comes out of Synchronize as an exception that carries
  // the server's message and code.
  try {
    FProxy->Synchronize(message);
    ADD_FAILURE() << "no error";
  } catch (const EHalvernRemoteStorageServiceError& e) {
    EXPECT_EQ(std::string(e.what()), "gesperrt");
    EXPECT_EQ(e.ErrorCode(), 9);
  }
  int errors = 0;
  // Once a handler is set, the same refusal goes to it with the proxy as sender, and Synchronize
  // returns ssrNoNewData without throwing.
  FProxy->OnError = [&](THalvernObject* sender, const std::exception& e) {
    EXPECT_EQ(sender, FProxy.get());
    EXPECT_EQ(std::string(e.what()), "gesperrt");
    ++errors;
  };
  EXPECT_EQ(FProxy->Synchronize(message), ssrNoNewData);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(FProxy->Operation(), soNone);
}

// A server log that cannot be played back must leave the storage untouched, be reported once as a
// conflict, and then be answered locally with out-of-sync until a reload.
TEST_F(StorageSyncProxyTest, ServerChangesThatConflictAreReportedOnceThenALoadIsNeeded) {
  // The server says R1 was modified to a version the local copy already has.
  THalvernSampleStorage other;
  other.LoadFromBinStream(*StreamOf(Binary(FServer.Storage)));
  other.ChangeLog().Activate();
  Room(other, 0).SetName("theirs");
  const std::string server_log = Zipped(other.ChangeLog());
  // Done after server_log was taken but before the load answers are zipped, so the loaded R1
  // carries a version 5 above the one the server's log was recorded against.
  FServer.Room->SetVersion(FServer.Room->Version() + 5);

  TCentralServer server({{Login(kS1), AnswerBinary(Zipped(FServer.Storage))},
                         {AnswerBinary(server_log)},
                         {AnswerBinary(Zipped(FServer.Storage))}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  const std::string before = Binary(FStorage);
  std::string message;

  // The conflict message is not empty, the storage is byte for byte as loaded, and the server's
  // log is dropped, so a later call does not try it again.
  EXPECT_EQ(FProxy->Synchronize(message), ssrConflict);
  EXPECT_NE(message, "");
  EXPECT_EQ(Binary(FStorage), before);
  EXPECT_TRUE(FProxy->ServerChangeLog().IsEmpty()) << "not replayed for ever";

  // No request is sent for this call: the third scripted answer is still waiting, and connection 2
  // turns out to be the reload.
  EXPECT_EQ(FProxy->Synchronize(message), ssrChangeLogOutOfSync) << "asks nobody";
  FProxy->Load();
  EXPECT_EQ(FProxy->Status(), ssOnline);
  // Load() with no arguments reloads kFile through request 1.
  EXPECT_EQ(server.Received(2), AsText(Concat({CallBytes(kS1), RequestBody(1, nullptr), {0}})))
      << "the next request after the conflict is the load";
}

// A second load whose answer cannot be decompressed must report through OnError and leave the
// previous file loaded.
TEST_F(StorageSyncProxyTest, AFailedLoadLeavesStorageAndStatusAsTheyWere) {
  TCentralServer server(
      {{Login(kS1), AnswerBinary(Zipped(FServer.Storage))}, {AnswerBinary("not a zlib stream")}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  const std::string loaded = Binary(FStorage);
  int errors = 0;
  FProxy->OnError = [&](THalvernObject*, const std::exception&) { ++errors; };
  // A different GUID, so the check on FileID shows the failed load did not take over the new id.
  const TGUID other = TGUID::Create();

  FProxy->Load(other, "other");

  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Binary(FStorage), loaded);
  EXPECT_EQ(FProxy->Status(), ssOnline);
  EXPECT_EQ(FProxy->FileID(), kFile);
  EXPECT_EQ(FProxy->FileName(), "plan");
  EXPECT_TRUE(FStorage.ChangeLog().Active());
}

// The server has no scripted connections, so any connection would show up in
// Loopback().ConnectionCount().
TEST_F(StorageSyncProxyTest, OfflineSynchronizeAndArgumentlessLoadSendNothing) {
  TCentralServer server({});
  UseServer(server);
  std::string message = "x";

  // Before any load the proxy is offline; Synchronize then returns ssrNoNewData, clears the
  // message and does not connect.
  EXPECT_EQ(FProxy->Synchronize(message), ssrNoNewData);
  EXPECT_EQ(message, "");
  // With no file loaded yet, Load() has nothing to reload and stays offline.
  FProxy->Load();

  EXPECT_EQ(FProxy->Status(), ssOffline);
  EXPECT_EQ(server.Loopback().ConnectionCount(), 0);
}

// Close() refuses while the log holds unsent operations and keeps everything; Close(true) discards
// them, goes offline, stops the log and empties the storage.
TEST_F(StorageSyncProxyTest, CloseKeepsUnsentEditsUnlessToldToDiscardThem) {
  TCentralServer server({{Login(kS1), AnswerBinary(Zipped(FServer.Storage))}});
  UseServer(server);
  FProxy->Load(kFile, "plan");
  Room(FStorage, 0).SetName("unsent");

  EXPECT_FALSE(FProxy->Close());
  EXPECT_EQ(FProxy->Status(), ssOnline);
  EXPECT_EQ(FStorage.ChangeLog().OperationCount(), 1);

  EXPECT_TRUE(FProxy->Close(true));
  EXPECT_EQ(FProxy->Status(), ssOffline);
  EXPECT_FALSE(FStorage.ChangeLog().Active());
  EXPECT_EQ(FStorage.Rooms().Count(), 0);
  // Already offline, so Close reports success without doing anything; the fixture's destructor
  // relies on this when it closes again.
  EXPECT_TRUE(FProxy->Close()) << "a second close does nothing";
}

}  // namespace
