// The storage service proxy's custom calls against a scripted central
// server: the request on the wire, the result queue, server errors with and
// without OnError, the streaming events, and the client's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/CentralServerScript.h"

namespace {

using namespace central_server;

// Session identifier that the scripted Login step hands out and that every Call step expects back
// in its header.
const TGUID kS1 = Session(1);
// File GUID sent ahead of the caller's values; the first three groups go out byte-reversed, so
// 00112233 becomes 33 22 11 00, 4455 becomes 55 44 and 6677 becomes 77 66, while the last eight
// bytes keep their order.
const TGUID kFile = TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}").value();

class StorageServiceProxyTest : public testing::Test {
 protected:
  // The proxy is built on the client with nullptr as its second argument; the host is fixed here
  // but the port is only known once a test's server listens. Version, user name and password
  // reappear in the login bytes checked below.
  StorageServiceProxyTest()
      : FClient(std::make_unique<THalvernRemoteClient>(&FChannel)),
        FProxy(std::make_unique<THalvernRemoteStorageServiceProxy>(FClient.get(), nullptr)) {
    FChannel.SetRemoteHost("127.0.0.1");
    FClient->SetVersion("6.0.173");
    FClient->SetUserName("u");
    FClient->SetPassword("p");
  }

  // Must run before any call, since the channel's port is otherwise unset.
  void UseServer(TCentralServer& server) { FChannel.SetRemotePort(server.Port()); }

  // Declared first so it is constructed before the client takes its address; members are destroyed
  // in reverse, so the proxy goes first, then the client, then the channel.
  THalvernTCPRemoteChannel FChannel;
  std::unique_ptr<THalvernRemoteClient> FClient;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> FProxy;
};

// Whether another thread than the caller could take the client's lock now.
bool ClientLockIsFree(THalvernRemoteClient& client) {
  // A separate thread does the try, so a lock held by the test's own thread also counts as taken;
  // a successful try is undone at once, leaving the lock as it was. The join makes the write to
  // taken visible without an atomic.
  bool taken = false;
  std::thread other([&] {
    // A local result, so that the compiler's lock analysis sees which branch holds the lock.
    const bool entered = client.TryLock();
    if (entered) client.Unlock();
    taken = entered;
  });
  other.join();
  return taken;
}

// Service 4 is the same number that opens every request body checked below.
TEST_F(StorageServiceProxyTest, IsTheStorageServiceAndStartsOffline) {
  EXPECT_EQ(FProxy->ServiceID(), 4);
  EXPECT_EQ(FProxy->RemoteClient(), FClient.get());
  EXPECT_EQ(FProxy->Operation(), soNone);
  EXPECT_EQ(FProxy->Status(), ssOffline);
  EXPECT_TRUE(FProxy->FileID().IsNull());
  EXPECT_EQ(FProxy->FileName(), "");
  EXPECT_FALSE(FProxy->ServerPolling());
}

// --- the two custom calls ----------------------------------------------------------------

struct TCustomCallCase {
  // Becomes the instantiated test's suffix and its printed form.
  const char* Name;
  // Picks CustomCallNB over CustomCall.
  bool NB;
  // Byte expected right after the service number on the wire.
  uint8_t RequestID;
  // Value Operation() must report inside both streaming events.
  THalvernRemoteStorageOperation Operation;
};
// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const TCustomCallCase& c, std::ostream* os) {
  *os << c.Name;
}

class StorageServiceProxyCustomCall : public StorageServiceProxyTest,
                                      public testing::WithParamInterface<TCustomCallCase> {
 protected:
  std::unique_ptr<THalvernRemoteParamsQueue> Run(THalvernRemoteParamsQueue& params) {
    return GetParam().NB ? FProxy->CustomCallNB(kFile, params) : FProxy->CustomCall(kFile, params);
  }
};

TEST_P(StorageServiceProxyCustomCall, SendsTheFileFirstThenTheCallersValues) {
  // The call step ignores the request and answers with a string and a long integer, which the test
  // pops back in that order.
  TCentralServer server(
      {{Login(kS1), Call({0, 0, [](const THalvernRemoteRequest&, THalvernRemoteResponse& response) {
                            response.ParamsQueue().PushString("page");
                            response.ParamsQueue().PushLongInt(3);
                          }})}});
  UseServer(server);
  std::vector<THalvernRemoteStorageOperation> seen;
  // Each event records the operation current at that moment, so the test can see the proxy sets it
  // before streaming and clears it only afterwards.
  FProxy->BeforeStreaming = [&](THalvernObject* sender) {
    EXPECT_EQ(sender, FProxy.get());
    seen.push_back(FProxy->Operation());
  };
  FProxy->AfterStreaming = [&](THalvernObject*) { seen.push_back(FProxy->Operation()); };
  THalvernRemoteParamsQueue params;
  params.PushByte(1);
  params.PushString("x");

  std::unique_ptr<THalvernRemoteParamsQueue> result = Run(params);

  // Layout: service 4 as a 16-bit little-endian value, the request byte and a zero, then 3 as a
  // 32-bit value matching the three values that follow. These are the file GUID after a 14 byte,
  // the byte 1 after 0A, and the string "x" as a 12 byte, the length 1 in four little-endian
  // bytes, 0x78 and a zero.
  const TBytes body = Concat({Hex("04 00"),
                              {GetParam().RequestID, 0},
                              Hex("03 00 00 00"),
                              Hex("14 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF"),
                              Hex("0A 01"),
                              Hex("12 01 00 00 00 78 00")});
  EXPECT_EQ(server.Received(0),
            AsText(Concat({LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), body, {0}})));
  // The call consumes the caller's queue.
  EXPECT_EQ(params.Size(), 0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Size(), 2);
  EXPECT_EQ(result->PopString(), "page");
  EXPECT_EQ(result->PopLongInt(), 3);
  EXPECT_EQ(seen, (std::vector<THalvernRemoteStorageOperation>{GetParam().Operation,
                                                               GetParam().Operation}));
  EXPECT_EQ(FProxy->Operation(), soNone);
  EXPECT_EQ(FProxy->Status(), ssOffline);
  // The shared response is left empty, so the next call does not see these values.
  EXPECT_EQ(FClient->Response().ParamsQueue().Size(), 0) << "the results were moved out";
  EXPECT_TRUE(ClientLockIsFree(*FClient));
  EXPECT_EQ(server.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(StorageServiceProxy, StorageServiceProxyCustomCall,
                         testing::Values(TCustomCallCase{"CustomCall", false, 5, soCustomCall},
                                         TCustomCallCase{"CustomCallNB", true, 6, soCustomCallNB}),
                         [](const testing::TestParamInfo<TCustomCallCase>& info) {
                           return info.param.Name;
                         });

// --- errors ------------------------------------------------------------------------------

TStep CallAnsweredWithError(uint16_t code, const std::string& message) {
  // The step also pushes a value, showing that results are dropped whenever an error code is set.
  return Call({0, 0, [code, message](const THalvernRemoteRequest&, THalvernRemoteResponse& r) {
                 r.SetErrorCode(code);
                 r.SetErrorMessage(message);
                 r.ParamsQueue().PushString("ignored");
               }});
}

TEST_F(StorageServiceProxyTest, AnErrorCodeRaisesTheServersMessageAndCode) {
  TCentralServer server({{Login(kS1), CallAnsweredWithError(17, "m")}});
  UseServer(server);
  int after = 0;
  FProxy->AfterStreaming = [&](THalvernObject*) { ++after; };
  THalvernRemoteParamsQueue params;
  try {
    FProxy->CustomCall(kFile, params);
    FAIL() << "no error";
  } catch (const EHalvernRemoteStorageServiceError& e) {
    EXPECT_EQ(std::string(e.what()), "m");
    EXPECT_EQ(e.ErrorCode(), 17);
  }
  // AfterStreaming still fires once on the error path, and the lock is released before the
  // exception reaches the test.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(FProxy->Operation(), soNone);
  EXPECT_TRUE(ClientLockIsFree(*FClient));
}

// Here the error goes to OnError instead of being thrown, and the call returns nullptr.
TEST_F(StorageServiceProxyTest, WithOnErrorTheErrorGoesThereAndTheCallReturnsNothing) {
  TCentralServer server({{Login(kS1), CallAnsweredWithError(17, "m")}});
  UseServer(server);
  std::vector<std::string> errors;
  FProxy->OnError = [&](THalvernObject* sender, const std::exception& e) {
    EXPECT_EQ(sender, FProxy.get());
    // The cast tells a storage-service error from any other exception; the "other:" prefix would
    // expose the wrong type.
    const auto* storage_error = dynamic_cast<const EHalvernRemoteStorageServiceError*>(&e);
    errors.push_back(storage_error != nullptr
                         ? std::to_string(storage_error->ErrorCode()) + " " + e.what()
                         : std::string("other: ") + e.what());
  };
  THalvernRemoteParamsQueue params;
  params.PushString("x");
  EXPECT_EQ(FProxy->CustomCallNB(kFile, params), nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"17 m"});
  EXPECT_EQ(FProxy->Operation(), soNone);
  EXPECT_TRUE(ClientLockIsFree(*FClient));
  // Cleared so the handler, which captures locals of this test, cannot run after they are gone.
  FProxy->OnError = nullptr;
}

TEST_F(StorageServiceProxyTest, ProtocolErrorsOfTheClientPassUnchanged) {
  // The step's leading 3 comes back as the exception's ErrorCode. It must stay a plain
  // EHalvernRemoteError, not be rewrapped as a storage error.
  TCentralServer server({{Login(kS1), Call({3, 0, nullptr})}});
  UseServer(server);
  THalvernRemoteParamsQueue params;
  try {
    FProxy->CustomCall(kFile, params);
    FAIL() << "no error";
  } catch (const EHalvernRemoteError& e) {
    EXPECT_EQ(dynamic_cast<const EHalvernRemoteStorageServiceError*>(&e), nullptr);
    EXPECT_EQ(std::string(e.what()), "Service wurde nicht gefunden.");
    EXPECT_EQ(e.ErrorCode(), 3);
  }
  // The shared request does not keep the failed call's values.
  EXPECT_EQ(FClient->Request().ParamsQueue().Size(), 0);
  EXPECT_TRUE(ClientLockIsFree(*FClient));
}

// --- progress and the client's lock ----------------------------------------------------------

TEST_F(StorageServiceProxyTest, ProgressOfTheCallReachesOnStreamingAndTheClientsHandlerComesBack) {
  // During the call the proxy puts its own progress handler on the client and forwards reports to
  // OnStreaming with itself as sender. The 5000-character string makes the transfer large enough
  // to produce at least one report.
  TCentralServer server({{Login(kS1), CallAnsweredWith("ok")}});
  UseServer(server);
  int client_reports = 0;
  FClient->OnProgress = [&](const void*, int64_t, int64_t, bool&) { ++client_reports; };
  int proxy_reports = 0;
  FProxy->OnStreaming = [&](const void* sender, int64_t, int64_t, bool&) {
    EXPECT_EQ(sender, FProxy.get());
    ++proxy_reports;
  };
  THalvernRemoteParamsQueue params;
  params.PushString(std::string(5000, 'y'));
  FProxy->CustomCall(kFile, params);
  EXPECT_GT(proxy_reports, 0);
  EXPECT_EQ(client_reports, 0);
  // Calling the handler proves that the client's original handler was put back, not merely some
  // handler.
  ASSERT_TRUE(FClient->OnProgress);
  bool abort = false;
  FClient->OnProgress(nullptr, 1, 1, abort);
  EXPECT_EQ(client_reports, 1);
  FClient->OnProgress = nullptr;
}

TEST_F(StorageServiceProxyTest, HoldsTheClientsLockForTheWholeCall) {
  // Shared because the server's Signal step keeps its own reference to the promise.
  auto in_call = std::make_shared<std::promise<void>>();
  std::promise<void> release;
  TCentralServer server({{Login(kS1), Signal(in_call), WaitFor(release.get_future().share()),
                          CallAnsweredWith("ok")}});
  UseServer(server);
  std::atomic<bool> failed{false};
  std::thread caller([&] {
    THalvernRemoteParamsQueue params;
    try {
      FProxy->CustomCall(kFile, params);
    } catch (const std::exception&) {
      failed = true;
    }
  });
  // Once the server reaches its Signal step the call is mid-flight, so the probe sees the lock as
  // the call holds it. The server only answers after release, and the result is asserted after
  // join so every EXPECT runs on the main thread.
  in_call->get_future().wait();
  const bool free_during_call = ClientLockIsFree(*FClient);
  release.set_value();
  caller.join();
  EXPECT_FALSE(failed);
  EXPECT_FALSE(free_during_call);
  EXPECT_TRUE(ClientLockIsFree(*FClient));
}

TEST_F(StorageServiceProxyTest, CallsFromSeveralThreadsEachGetTheirOwnResults) {
  // The server echoes each request's values, so every result should hold the file and then the
  // value that was sent.
  TCentralServer server({}, {Serve(kS1)});
  UseServer(server);
  constexpr int kThreads = 4;
  constexpr int kCalls = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Four threads each make 20 calls, alternating CustomCall and CustomCallNB. Every sent value is
  // unique, for example thread 2's call 7 sends 2007, so results crossing between threads show up
  // as a mismatch.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        THalvernRemoteParamsQueue params;
        params.PushLongInt(t * 1000 + i);
        try {
          // The server answers with the request's values: the file, then ours.
          std::unique_ptr<THalvernRemoteParamsQueue> result =
              i % 2 == 0 ? FProxy->CustomCall(kFile, params) : FProxy->CustomCallNB(kFile, params);
          // The checks short-circuit in pop order: size, then the file, then the echoed value.
          if (result->Size() != 2 || result->PopGuid() != kFile ||
              result->PopLongInt() != t * 1000 + i) {
            ++wrong;
          }
        } catch (const std::exception&) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(server.Errors(), "");
}

}  // namespace
