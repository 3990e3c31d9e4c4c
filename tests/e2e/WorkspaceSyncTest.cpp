// The workspace service of the reference server with the workspace proxy
// over loopback TCP: who may load, conflicts over names, polling between
// two administrators, and a password change that users.json keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "data/HalvernRemoteWorkspace.h"
#include "remote/HalvernRemoteWorkspaceServiceProxy.h"
#include "server/RefServer.h"
#include "server/RefWorkspaceService.h"
#include "support/Eventually.h"
#include "support/SampleSyncServer.h"
#include "support/TempFolder.h"

namespace {

// A page service whose Answer returns an empty string for any request, so the server in these
// tests has a page service but serves only the workspace.
class TNoPages : public TRefPageService {
 public:
  std::string Answer(const TGUID&, THalvernRemoteParamsQueue&, bool) override { return ""; }
};

// A client whose storage is a remote workspace and whose proxy is the workspace proxy; AddUser
// changes the local workspace the way another thread of the program would, between BeginWrite and
// EndWrite.
struct TWorkspaceClient
    : TSyncClientOf<THalvernRemoteWorkspace, THalvernRemoteWorkspaceServiceProxy> {
  using TSyncClientOf::TSyncClientOf;

  void AddUser(const std::string& name) {
    Storage.BeginWrite();
    HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(Storage.Users(), name);
    Storage.EndWrite();
  }
};

class WorkspaceSyncTest : public testing::Test {
 protected:
  // The steps run in this order: users.json is written before it is loaded and handed to the
  // service, and the service exists before the server, whose configuration points at it. The file
  // holds two administrators, one teacher without the admin flag, and a workspace with the folder
  // "Lindenhof" and one document.
  WorkspaceSyncTest() {
    std::ofstream(FFolder.File("users.json"))
        << "{\"users\": ["
        << "{\"name\": \"admin\", \"admin\": true, \"password\": \"" << HashRefPassword("root")
        << "\"}, {\"name\": \"chef\", \"admin\": true, \"password\": \""
        << HashRefPassword("chef-pw") << "\"}, {\"name\": \"lehrer\", \"password\": \""
        << HashRefPassword("demo") << "\"}],"
        << " \"workspace\": {\"folder\": \"Lindenhof\", \"documents\": [{\"id\": "
           "\"{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}\", \"name\": \"Demo-Plan\"}]}}";
    FUsers = TRefUsers::LoadFromFile(FFolder.File("users.json"));
    FService = std::make_unique<TRefWorkspaceService>(FFolder.File("workspace"),
                                                      FFolder.File("users.json"), FUsers);
    TRefServerConfig config;
    // Port 0 lets the system choose a free port; NewClient asks the running server for it through
    // LocalPort.
    config.ListenPort = 0;
    config.Threads = 4;
    config.Workspace = FService.get();
    FServer = std::make_unique<TRefServer>(config, FUsers, FPages);
    FServer->Start();
  }
  // The server is stopped here, before any member is destroyed, so no request is still being
  // answered while the service or the users go away.
  ~WorkspaceSyncTest() override { FServer->Stop(); }

  std::unique_ptr<TWorkspaceClient> NewClient(const std::string& user, const std::string& pw) {
    return std::make_unique<TWorkspaceClient>(FServer->LocalPort(), user, pw);
  }

  // Members are destroyed in reverse order: the server first, then the service, pages and users it
  // was given, and the folder with its files last.
  TTempFolder FFolder;
  TRefUsers FUsers;
  TNoPages FPages;
  std::unique_ptr<TRefWorkspaceService> FService;
  std::unique_ptr<TRefServer> FServer;
};

TEST_F(WorkspaceSyncTest,
       AdministratorsLoadTheWorkspaceOthersAreRefusedEveryRequestButTheirPassword) {
  auto teacher = NewClient("lehrer", "demo");
  // A teacher's Load throws with the admin-only code, and the proxy stays offline afterwards.
  try {
    teacher->Proxy->Load();
    ADD_FAILURE() << "loaded";
  } catch (const EHalvernRemoteWorkspaceServiceError& e) {
    EXPECT_EQ(e.ErrorCode(), kRefWorkspaceAdminsOnly);
  }
  EXPECT_EQ(teacher->Proxy->Status(), wsOffline);
  // Nor may the teacher fetch or send changes, or store a workspace of their own.
  for (const uint16_t id : {2, 3, 4}) {
    // Raw requests past the proxy, so the refusal is checked for each ID and not only for Load.
    THalvernRemoteRequest request(kRefWorkspaceService);
    request.SetID(id);
    // IDs 3 and 4 carry an empty binary body as their parameter; the expected answer is still the
    // admin-only code.
    if (id != 2) request.ParamsQueue().PushBinary(new THalvernMemoryStream(), true);
    const std::unique_ptr<THalvernRemoteResponse> response = teacher->Client->Call(request);
    EXPECT_EQ(response->ErrorCode(), kRefWorkspaceAdminsOnly) << id;
  }

  auto admin = NewClient("admin", "root");
  admin->Proxy->Load();
  EXPECT_EQ(admin->Proxy->Status(), wsOnline);
  ASSERT_EQ(admin->Storage.Tenants().Count(), 1);
  // "LEHRER" finds the user stored as "lehrer", so the lookup ignores case.
  EXPECT_NE(admin->Storage.FindUser("LEHRER"), nullptr);
  auto& folders = admin->Storage.FileSpace().Folders();
  ASSERT_EQ(folders.Count(), 1);
  auto* folder = dynamic_cast<THalvernRemoteWorkspaceFolder*>(folders.GetItem(0));
  EXPECT_EQ(folder->Name(), "Lindenhof");
  ASSERT_EQ(folder->Documents().Count(), 1);
  EXPECT_EQ(dynamic_cast<THalvernRemoteWorkspaceDocument*>(folder->Documents().GetItem(0))->Name(),
            "Demo-Plan");
}

TEST_F(WorkspaceSyncTest, ADuplicateNameIsAConflictAndPollingBringsTheOthersChange) {
  auto a = NewClient("admin", "root");
  auto b = NewClient("chef", "chef-pw");
  // A 20 ms polling interval lets Eventually see B's change soon after B sends it.
  a->Proxy->SetPollingInterval(std::chrono::milliseconds(20));
  a->Proxy->SetServerPolling(true);
  a->Proxy->Load();
  b->Proxy->Load();

  b->AddUser("Ben");
  std::string message;
  EXPECT_EQ(b->Proxy->Synchronize(message), wsrNoNewData);
  // HasServerChanges only reports that the server has news; A's storage changes only when A
  // synchronises and gets wsrNewData.
  ASSERT_TRUE(Eventually([&] { return a->Proxy->HasServerChanges(); }));
  a->Proxy->SetServerPolling(false);
  EXPECT_EQ(a->Proxy->Synchronize(message), wsrNewData);
  EXPECT_NE(a->Storage.FindUser("ben"), nullptr);

  // "ANNA" and "anna" collide, so names are compared without case; A synchronises first, so B gets
  // the conflict and the message quotes B's spelling.
  b->AddUser("ANNA");
  a->AddUser("anna");
  EXPECT_EQ(a->Proxy->Synchronize(message), wsrNoNewData);
  EXPECT_EQ(b->Proxy->Synchronize(message), wsrConflict);
  EXPECT_EQ(message, "Der Name \"ANNA\" ist bereits vorhanden");
  EXPECT_FALSE(b->Storage.ChangeLog().IsEmpty()) << "B keeps its log";
}

TEST_F(WorkspaceSyncTest, ChangePasswordNeedsTheOldOneAndOnlyTheNewOneLogsInAfterwards) {
  auto teacher = NewClient("lehrer", "demo");
  // A wrong old password throws and leaves the password as it was, which the call with "demo" on
  // the next line relies on.
  EXPECT_THROW(teacher->Proxy->ChangePassword("wrong", "neu"), EHalvernRemoteWorkspaceServiceError);
  teacher->Proxy->ChangePassword("demo", "neu");

  EXPECT_TRUE(FService->Authenticate("lehrer", "neu"));
  EXPECT_FALSE(FService->Authenticate("lehrer", "demo"));
  // Reading users.json anew shows that the change was written to the file and not only kept by the
  // running service.
  const TRefUsers reread = TRefUsers::LoadFromFile(FFolder.File("users.json"));
  EXPECT_TRUE(reread.Authenticate("lehrer", "neu")) << "users.json keeps the new password";
  EXPECT_FALSE(reread.Authenticate("lehrer", "demo"));
  EXPECT_TRUE(reread.Authenticate("admin", "root")) << "the others are unchanged";

  // A fresh login with the old password is refused, while one with the new password succeeds.
  auto old_login = NewClient("lehrer", "demo");
  EXPECT_ANY_THROW(old_login->Client->Login());
  auto new_login = NewClient("lehrer", "neu");
  EXPECT_NO_THROW(new_login->Client->Login());
}

}  // namespace
