// Which calls run, wait or are refused, and who gets a slot that ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/CallSlots.h"

namespace {

struct TBoundCase {
  unsigned Slots;
  unsigned WaitingBound;
};

class HostCallSlotsBounds : public testing::TestWithParam<TBoundCase> {};

TEST_P(HostCallSlotsBounds, RunThenWaitThenRefuse) {
  TCallSlots slots(GetParam().Slots, GetParam().WaitingBound);
  int started = 0;
  for (unsigned i = 0; i < GetParam().Slots; ++i) {
    EXPECT_EQ(slots.Admit([&] { ++started; }), TCallAdmission::Run) << i;
  }
  for (unsigned i = 0; i < GetParam().WaitingBound; ++i) {
    EXPECT_EQ(slots.Admit([&] { ++started; }), TCallAdmission::Waiting) << i;
  }
  EXPECT_EQ(slots.Admit([&] { ++started; }), TCallAdmission::Refused);
  EXPECT_EQ(started, 0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, HostCallSlotsBounds,
                         testing::Values(TBoundCase{1, 1}, TBoundCase{1, 3}, TBoundCase{4, 2},
                                         TBoundCase{64, 64}));

TEST(HostCallSlots, AnEndingCallHandsItsSlotToTheFirstWaitingCall) {
  TCallSlots slots(2, 3);
  std::vector<int> started;
  ASSERT_EQ(slots.Admit([] {}), TCallAdmission::Run);
  ASSERT_EQ(slots.Admit([] {}), TCallAdmission::Run);
  for (int call = 1; call <= 3; ++call) {
    ASSERT_EQ(slots.Admit([&started, call] { started.push_back(call); }), TCallAdmission::Waiting);
  }
  slots.Release();
  EXPECT_EQ(started, std::vector<int>({1}));
  // The slot went on: a new call still waits, behind the two that came first.
  ASSERT_EQ(slots.Admit([&started] { started.push_back(4); }), TCallAdmission::Waiting);
  slots.Release();
  slots.Release();
  slots.Release();
  EXPECT_EQ(started, std::vector<int>({1, 2, 3, 4}));
  // Four calls started, and the two slots are still theirs.
  EXPECT_EQ(slots.Admit([] {}), TCallAdmission::Waiting);
}

TEST(HostCallSlots, ASlotIsFreeOnlyOnceNoCallWaits) {
  TCallSlots slots(1, 1);
  ASSERT_EQ(slots.Admit([] {}), TCallAdmission::Run);
  slots.Release();
  EXPECT_EQ(slots.Admit([] {}), TCallAdmission::Run);
  EXPECT_EQ(slots.Admit([] {}), TCallAdmission::Waiting);
}

// A waiting call whose client has gone gives its slot on at once, from
// within its start: the start runs without the slots' lock held.
TEST(HostCallSlots, AStartedCallMayGiveItsSlotOnRightAway) {
  TCallSlots slots(1, 2);
  std::vector<int> started;
  ASSERT_EQ(slots.Admit([] {}), TCallAdmission::Run);
  ASSERT_EQ(slots.Admit([&] {
    started.push_back(1);
    slots.Release();
  }),
            TCallAdmission::Waiting);
  ASSERT_EQ(slots.Admit([&] { started.push_back(2); }), TCallAdmission::Waiting);
  slots.Release();
  EXPECT_EQ(started, std::vector<int>({1, 2}));
}

// Calls handed a slot by Release on this thread, to be run by it once
// Release has returned (the host posts them to their connection instead).
thread_local int GHandedCalls = 0;

// Threads admit and end calls at once: never more run than there are
// slots, and every admitted call runs.
TEST(HostCallSlots, NeverMoreRunThanThereAreSlots) {
  constexpr unsigned kSlots = 3;
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 2000;
  TCallSlots slots(kSlots, kThreads);
  std::atomic<int> running = 0;
  std::atomic<int> most_running = 0;
  std::atomic<int> finished = 0;
  std::atomic<int> refused = 0;
  // Runs a call that holds a slot, and then those the slot is handed to.
  auto run = [&] {
    for (;;) {
      const int now = ++running;
      int most = most_running.load();
      while (now > most && !most_running.compare_exchange_weak(most, now)) {
      }
      --running;
      ++finished;
      slots.Release();
      if (GHandedCalls == 0) return;
      --GHandedCalls;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        switch (slots.Admit([] { ++GHandedCalls; })) {
          case TCallAdmission::Run:
            run();
            break;
          case TCallAdmission::Waiting:
            break;  // run by the thread that hands it a slot
          case TCallAdmission::Refused:
            ++refused;
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(most_running.load(), static_cast<int>(kSlots));
  EXPECT_EQ(finished.load() + refused.load(), kThreads * kCallsPerThread);
  // All slots are free again.
  for (unsigned i = 0; i < kSlots; ++i) EXPECT_EQ(slots.Admit([] {}), TCallAdmission::Run);
}

}  // namespace
