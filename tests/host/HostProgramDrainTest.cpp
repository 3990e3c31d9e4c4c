// The stop's drain: calls in flight finish within --drain-timeout, calls
// still waiting for a thread when it has passed get 503, and the host ends
// with 0 either way.
#include <csignal>
#include <string>

#include "host/HostProgramFixture.h"

namespace {

class HostProgramDrain : public HostProgram {
 protected:
  // One call runs at once: the first is held inside the extension, the
  // second waits for its thread.
  void HoldOneCallAndQueueAnother(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--threads", "1"});
    StartHost(arguments);
    FHeld = Connect();
    FHeld->Send(HttpRequest("GET", "/?hold"));
    ASSERT_TRUE(WaitForRecord("call GET hold"));
    FWaiting = Connect();
    FWaiting->Send(HttpRequest("GET", "/?echo&waiting"));
    // Nothing tells from outside when the waiting call is queued; the host
    // reads it within this time even on a loaded machine, and a call read
    // late only starts the stop's 503 path instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  std::unique_ptr<THttpClient> FHeld;
  std::unique_ptr<THttpClient> FWaiting;
};

TEST_F(HostProgramDrain, ACallWaitingWhenTheDrainTimeEndsGets503AndTheHostEnds) {
  HoldOneCallAndQueueAnother({"--drain-timeout", "1"});
  FHost->Signal(SIGTERM);
  const THttpAnswer refused = FWaiting->ReadAnswer();
  EXPECT_EQ(refused.Status, 503);
  EXPECT_EQ(refused.Header("Retry-After"), "5");
  EXPECT_EQ(refused.Header("Connection"), "close");
  // The held call never ends; the host ends all the same, with 0: the stop
  // it was asked for is done.
  EXPECT_EQ(FHost->Wait(), 0);
  EXPECT_FALSE(Recorded("call GET echo&waiting"));
  EXPECT_TRUE(Recorded("TerminateExtension 2"));
}

TEST_F(HostProgramDrain, ACallWaitingRunsWhenASlotFreesWithinTheDrainTime) {
  HoldOneCallAndQueueAnother({});
  FHost->Signal(SIGTERM);
  ASSERT_TRUE(
      Eventually([&] { return ConnectionRefused(FHost->Address(), FHost->Port()); }, kGuardTime));
  Release();
  const THttpAnswer held = FHeld->ReadAnswer();
  EXPECT_EQ(held.Status, 200);
  EXPECT_EQ(held.Body, "released");
  EXPECT_EQ(FWaiting->ReadAnswer().Status, 200);
  EXPECT_EQ(FHost->Wait(), 0);
  EXPECT_TRUE(Recorded("call GET echo&waiting"));
}

TEST_F(HostProgramDrain, ANewRequestOnAnOpenConnectionDuringTheDrainGets503) {
  StartHost();
  auto held = Connect();
  held->Send(HttpRequest("GET", "/?hold"));
  ASSERT_TRUE(WaitForRecord("call GET hold"));
  auto kept = Connect();
  kept->Send(HttpRequest("GET", "/?echo"));
  ASSERT_EQ(kept->ReadAnswer().Status, 200);
  FHost->Signal(SIGTERM);
  ASSERT_TRUE(
      Eventually([&] { return ConnectionRefused(FHost->Address(), FHost->Port()); }, kGuardTime));
  kept->Send(HttpRequest("GET", "/?echo&late"));
  EXPECT_EQ(kept->ReadAnswer().Status, 503);
  Release();
  EXPECT_EQ(held->ReadAnswer().Body, "released");
  EXPECT_EQ(FHost->Wait(), 0);
}

}  // namespace
