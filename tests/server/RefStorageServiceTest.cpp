// The reference server's storage service on its own: what a request about a
// file leaves behind in the service's table of files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/HalvernDataChangeLog.h"
#include "data/HalvernDataSample.h"
#include "server/RefStorageService.h"
#include "support/SampleStorage.h"
#include "support/TempFolder.h"

namespace {

using sample_storage::StreamOf;
using sample_storage::Zipped;

// What a request carries after the file's identifier.
enum class TBody { None, Unreadable, Storage, ChangeLog };

// Builds a request body: a sample storage holding one room or an empty change log, each compressed
// with Zipped, or plain text that is no compressed stream.
std::string BodyBytes(TBody body) {
  switch (body) {
    case TBody::Unreadable:
      return "not a compressed stream";
    case TBody::Storage: {
      THalvernSampleStorage storage;
      sample_storage::AddRoom(storage, "R 101");
      return Zipped(storage);
    }
    case TBody::ChangeLog: {
      THalvernDataChangeLog log;
      return Zipped(log);
    }
    case TBody::None:
      break;
  }
  // TBody::None ends up here, but Ask pushes no body for None, so this result is never sent.
  return "";
}

class RefStorageFiles : public testing::Test {
 protected:
  // Every service made in one test keeps its files under the same storage path in the test's
  // folder, so a second service can see what the first one stored; the factory hands out empty
  // sample storages.
  std::unique_ptr<TRefStorageService> NewService() {
    return std::make_unique<TRefStorageService>(
        FFolder.File("storage"), [] { return std::make_unique<THalvernSampleStorage>(); });
  }

  // The ErrorCode of request `id` about `file_id` with `body`.
  static uint16_t Ask(TRefStorageService& service, uint16_t id, const TGUID& file_id, TBody body) {
    THalvernRemoteRequest request(4);
    request.SetID(id);
    // The file identifier goes first among the parameters, and the body, when there is one,
    // follows it.
    request.ParamsQueue().PushGuid(file_id);
    if (body != TBody::None)
      request.ParamsQueue().PushBinary(StreamOf(BodyBytes(body)).release(), true);
    THalvernRemoteResponse response;
    service.Answer(FSession, "lehrer", request, response);
    return response.ErrorCode();
  }

  // Created once for the whole process, so every request in both tests runs in the same session.
  static inline const TGUID FSession = TGUID::Create();
  TTempFolder FFolder;
};

TEST_F(RefStorageFiles, RequestsAboutUnknownFilesLeaveNoEntryBehind) {
  struct TCase {
    const char* Name;
    uint16_t Id;
    TBody Body;
    uint16_t ExpectedError;
  };
  const TCase cases[] = {
      {"load", 1, TBody::None, kRefStorageUnknownFile},
      {"fetch the others' changes", 2, TBody::None, kRefStorageOutOfSync},
      {"synchronise", 4, TBody::ChangeLog, kRefStorageOutOfSync},
      {"unknown request", 9, TBody::None, kRefStorageUnknownRequest},
      {"store without a body", 3, TBody::None, kRefStorageBadRequest},
      {"store of an unreadable body", 3, TBody::Unreadable, kRefStorageBadRequest},
  };
  const std::unique_ptr<TRefStorageService> service = NewService();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Twenty requests per case, each with a fresh identifier, so an entry left behind by any one
    // of them would show in the count.
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(Ask(*service, c.Id, TGUID::Create(), c.Body), c.ExpectedError);
    EXPECT_EQ(service->FileCount(), 0u);
  }
  // The storage folder may be absent or empty, but none of these requests may have written a file
  // into it.
  EXPECT_FALSE(std::filesystem::exists(FFolder.File("storage")) &&
               !std::filesystem::is_empty(FFolder.File("storage")));
}

TEST_F(RefStorageFiles, StoredFilesAreKnownAlsoToTheNextServer) {
  const TGUID stored = TGUID::Create();
  {
    const std::unique_ptr<TRefStorageService> service = NewService();
    EXPECT_EQ(Ask(*service, 3, stored, TBody::Storage), 0);
    EXPECT_EQ(service->FileCount(), 1u);
    EXPECT_EQ(Ask(*service, 1, stored, TBody::None), 0);
    // Fetching the others' changes succeeds once the file is known, whereas for an unknown file it
    // gives kRefStorageOutOfSync.
    EXPECT_EQ(Ask(*service, 2, stored, TBody::None), 0);
  }
  // A server started later finds the file in the folder.
  const std::unique_ptr<TRefStorageService> service = NewService();
  // A fresh service starts with an empty table and adds a stored file to it only when a request
  // names that file.
  EXPECT_EQ(service->FileCount(), 0u);
  EXPECT_EQ(Ask(*service, 1, stored, TBody::None), 0);
  EXPECT_EQ(service->FileCount(), 1u);
  // A load of a file that is not in the folder leaves the count at one.
  EXPECT_EQ(Ask(*service, 1, TGUID::Create(), TBody::None), kRefStorageUnknownFile);
  EXPECT_EQ(service->FileCount(), 1u);
}

}  // namespace
