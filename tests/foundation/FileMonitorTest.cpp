// The file monitor: what one poll reports for files created, changed,
// removed and set back since the snapshot, the kinds it is told to report,
// the list fixed while active, errors of OnNotify, and polling driven by the
// timer on its own thread and through the main thread's queue.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernFileMonitor.h"
#include "foundation/HalvernSynchronization.h"
#include "support/TempFolder.h"

namespace {

// Milliseconds to wait for a report driven by the timer, both as the WaitFor bound and as the
// deadline of the ProcessPending loop; long enough for a slow machine, short enough that a monitor
// that never reports still ends the test.
constexpr uint32_t kLongWait = 10000;
// The fixture sets this interval, so Start's timer never polls on its own and each poll in those
// tests is a call of Poll; the timer tests lower it to a few milliseconds instead.
constexpr uint32_t kMinute = 60000;  // an interval that never ends inside a test
// Step times are in nanoseconds, so SetWriteTime divides by this to split them into seconds and a
// remainder.
constexpr int64_t kSecond = 1000000000;
constexpr int64_t kBase = 1700000000 * kSecond;  // a last-write time in 2023, in nanoseconds

// One report of OnNotify; the defaulted operator== lets a vector of expected notices be compared
// with EXPECT_EQ.
struct TNotice {
  std::string FileName;
  THalvernFileMonitorNotification Kind;
  friend bool operator==(const TNotice&, const TNotice&) = default;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a TNotice in failure
// messages; the kind is printed by indexing the name table with its value.
void PrintTo(const TNotice& notice, std::ostream* out) {
  static const char* const kNames[] = {"fmnCreated", "fmnModified", "fmnRemoved"};
  *out << "{" << notice.FileName << ", " << kNames[notice.Kind] << "}";
}

// Sets the last-write time of `file_name` to `time` nanoseconds after 1970.
void SetWriteTime(const std::string& file_name, int64_t time) {
  // UTIME_OMIT in the first entry leaves the access time alone; the second sets the last-write
  // time, e.g. kBase + 1 becomes {1700000000, 1}, a change in the nanosecond field alone.
  const timespec times[2] = {{0, UTIME_OMIT}, {time / kSecond, time % kSecond}};
  // A fatal failure here ends only this helper, not the calling test; the message names the file.
  ASSERT_EQ(utimensat(AT_FDCWD, file_name.c_str(), times, 0), 0) << file_name;
}

// Writes new content and dates the file at `time`.
void WriteFileAt(const std::string& file_name, int64_t time) {
  // The counter is shared by all tests, so every call writes bytes that differ from the previous
  // write.
  static int generation = 0;
  WriteFileText(file_name, "content " + std::to_string(++generation));
  // The write itself leaves the current clock time; setting it afterwards makes the test decide
  // exactly which time the monitor sees.
  SetWriteTime(file_name, time);
}

// Records what OnNotify reports, from any thread.
class TNoticeLog {
 public:
  // Called from OnNotify, which can run on the timer thread or on the test thread, so both vectors
  // change under the lock; the thread of each report is kept alongside it.
  void Record(const std::string& file_name, THalvernFileMonitorNotification kind) {
    std::lock_guard<std::mutex> guard(FLock);
    FNotices.push_back({file_name, kind});
    FThreads.push_back(std::this_thread::get_id());
  }
  // Hands out what came since the last call.
  std::vector<TNotice> Take() {
    // Swapping with an empty vector hands out and clears the reports in one locked step, so each
    // poll's check sees only the reports of that poll.
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<TNotice> taken;
    taken.swap(FNotices);
    return taken;
  }
  // Returns a copy, taken under the lock; Take never clears this list, so index 0 is the thread of
  // the first report since the fixture was built.
  std::vector<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FThreads;
  }

 private:
  // mutable so that the const Threads can lock it.
  mutable std::mutex FLock;
  std::vector<TNotice> FNotices;
  std::vector<std::thread::id> FThreads;
};

// Unsynchronized, a poll calls OnNotify directly, so a report is in the log as soon as Poll
// returns; the handler also checks that the sender is the fixture's monitor.
class FileMonitorTest : public ::testing::Test {
 protected:
  FileMonitorTest() {
    FMonitor.SetSynchronized(false);
    FMonitor.SetInterval(kMinute);
    FMonitor.SetOnNotify([this](THalvernObject* sender, const std::string& file_name,
                                THalvernFileMonitorNotification kind) {
      EXPECT_EQ(sender, &FMonitor);
      FLog.Record(file_name, kind);
    });
  }

  // The snapshot of Start, without a timer that could poll at the same time
  // as the test; the snapshot outlives Stop.
  void Snapshot() {
    FMonitor.Start();
    FMonitor.Stop();
  }

  // Declared before the monitor, so the folder is built before it and removed after it.
  TTempFolder FFolder;
  THalvernFileMonitor FMonitor;
  TNoticeLog FLog;
};

// --- one poll after another -----------------------------------------------------

enum TStepKind { skWrite, skSetTime, skRemove, skSnapshot, skPoll };

// One action of a scripted poll case; Time serves skWrite and skSetTime, and Expected lists, in
// order, the kinds the poll must report for the one watched file.
struct TStep {
  TStepKind Kind;
  int64_t Time = 0;                                         // skWrite, skSetTime
  std::vector<THalvernFileMonitorNotification> Expected{};  // skPoll
};

TStep Write(int64_t time) {
  return {skWrite, time};
}
TStep SetTime(int64_t time) {
  return {skSetTime, time};
}
TStep Remove() {
  return {skRemove};
}
TStep Snapshot() {
  return {skSnapshot};
}
// Without an argument the poll must report nothing; the other helpers leave the fields they do not
// need at their defaults.
TStep Poll(std::vector<THalvernFileMonitorNotification> expected = {}) {
  return {skPoll, 0, std::move(expected)};
}

// Notifications is the set of kinds given to the monitor before the first snapshot; Name becomes
// the name of the instantiated test.
struct TPollCase {
  const char* Name;
  THalvernFileMonitorNotifications Notifications;
  std::vector<TStep> Steps;
};

// The set of every kind, which is also the default of a new monitor.
const THalvernFileMonitorNotifications kAll = THalvernFileMonitorNotifications::All();

// Each case runs on a fresh fixture. In TwoChangesBetweenPollsReportedOnce the file is at kBase in
// the snapshot and at kBase + 2 s at the poll, so the one poll reports a single fmnModified.
const TPollCase kPollCases[] = {
    {"UnchangedFileReportsNothing", kAll, {Write(kBase), Snapshot(), Poll(), Poll()}},
    {"AbsentFileReportsNothing", kAll, {Snapshot(), Poll(), Poll()}},
    {"CreatedAfterStartReportedOnce",
     kAll,
     {Snapshot(), Poll(), Write(kBase), Poll({fmnCreated}), Poll()}},
    {"ModifiedReportedOnce",
     kAll,
     {Write(kBase), Snapshot(), Write(kBase + kSecond), Poll({fmnModified}), Poll()}},
    {"TwoChangesBetweenPollsReportedOnce",
     kAll,
     {Write(kBase), Snapshot(), Write(kBase + kSecond), Write(kBase + 2 * kSecond),
      Poll({fmnModified}), Poll()}},
    {"OneNanosecondLaterIsAChange",
     kAll,
     {Write(kBase), Snapshot(), SetTime(kBase + 1), Poll({fmnModified}), SetTime(kBase + 2),
      Poll({fmnModified})}},
    {"RemovedOnceThenCreatedAgain",
     kAll,
     {Write(kBase), Snapshot(), Remove(), Poll({fmnRemoved}), Poll(), Write(kBase),
      Poll({fmnCreated}), Poll()}},
    {"TimeSetBackReportsNothing",
     kAll,
     {Write(kBase), Snapshot(), SetTime(kBase - kSecond), Poll(), SetTime(kBase - 1), Poll()}},
    // The cache keeps the newest time seen: back to it is no change, past it is.
    {"TimeSetBackKeepsTheNewerTime",
     kAll,
     {Write(kBase), Snapshot(), SetTime(kBase - kSecond), Poll(), SetTime(kBase), Poll(),
      SetTime(kBase + 1), Poll({fmnModified})}},
    // A kind that is not reported still updates the cache.
    {"OnlyModifiedRecordsANewFileSoItsChangeIsAModification",
     {fmnModified},
     {Snapshot(), Write(kBase), Poll(), Poll(), SetTime(kBase + kSecond), Poll({fmnModified}),
      Remove(), Poll(), Write(kBase), Poll(), SetTime(kBase + 1), Poll({fmnModified})}},
    {"OnlyCreatedAndRemoved",
     {fmnCreated, fmnRemoved},
     {Snapshot(), Write(kBase), Poll({fmnCreated}), SetTime(kBase + kSecond), Poll(), Remove(),
      Poll({fmnRemoved})}},
    {"NothingReported",
     {},
     {Snapshot(), Write(kBase), Poll(), SetTime(kBase + kSecond), Poll(), Remove(), Poll()}},
};

// Prints only the name, so a failing case is listed by it.
void PrintTo(const TPollCase& poll_case, std::ostream* out) {
  *out << poll_case.Name;
}

class FileMonitorPoll : public FileMonitorTest, public ::testing::WithParamInterface<TPollCase> {};

TEST_P(FileMonitorPoll, ReportsWhatChangedSinceTheLastPoll) {
  // The path is inside the test folder; the file exists only once a step writes it.
  const std::string file_name = FFolder.File("watched.xml");
  // List and kinds are set before any Snapshot step, since they cannot be changed while the
  // monitor is active.
  FMonitor.SetFileNames({file_name});
  FMonitor.SetNotifications(GetParam().Notifications);
  // Numbers the polls so that a failure message says which poll of the case went wrong.
  int poll_number = 0;
  for (const TStep& step : GetParam().Steps) {
    switch (step.Kind) {
      case skWrite:
        WriteFileAt(file_name, step.Time);
        break;
      case skSetTime:
        SetWriteTime(file_name, step.Time);
        break;
      case skRemove:
        // A failed removal stops the test, since every later expectation assumes the file is gone.
        ASSERT_EQ(std::remove(file_name.c_str()), 0);
        break;
      case skSnapshot:
        // A case may take a new snapshot at any step, not only at its start.
        Snapshot();
        break;
      case skPoll: {
        ++poll_number;
        FMonitor.Poll();
        std::vector<TNotice> expected;
        for (const THalvernFileMonitorNotification kind : step.Expected) {
          expected.push_back({file_name, kind});
        }
        // Take empties the log, so the next poll's check starts from nothing.
        EXPECT_EQ(FLog.Take(), expected) << "poll " << poll_number;
        break;
      }
    }
  }
}

// The lambda names each instance after its case, e.g.
// FileMonitor/FileMonitorPoll.ReportsWhatChangedSinceTheLastPoll/ModifiedReportedOnce.
INSTANTIATE_TEST_SUITE_P(FileMonitor, FileMonitorPoll, ::testing::ValuesIn(kPollCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the monitor as a whole -------------------------------------------------------

TEST_F(FileMonitorTest, StartsInactiveWithTheDocumentedDefaults) {
  // A monitor of its own, because the fixture's constructor has already changed the interval, the
  // synchronization and the handler of FMonitor.
  THalvernFileMonitor monitor;
  EXPECT_FALSE(monitor.Active());
  EXPECT_TRUE(monitor.FileNames().empty());
  EXPECT_EQ(monitor.Notifications(), kAll);
  EXPECT_EQ(monitor.Interval(), 1000u);
  EXPECT_TRUE(monitor.Synchronized());
  // An empty handler converts to false.
  EXPECT_FALSE(monitor.OnNotify());
}

TEST_F(FileMonitorTest, ReportsEveryFileInListOrder) {
  const std::string removed = FFolder.File("a.txt");
  const std::string created = FFolder.File("b.txt");
  const std::string untouched = FFolder.File("c.txt");
  const std::string modified = FFolder.File("d.txt");
  WriteFileAt(removed, kBase);
  WriteFileAt(untouched, kBase);
  WriteFileAt(modified, kBase);
  // The list order differs from the alphabetical names, so the expected order modified, removed,
  // created can only come from the list; the untouched file adds no report.
  FMonitor.SetFileNames({modified, removed, untouched, created});
  Snapshot();
  SetWriteTime(modified, kBase + kSecond);
  ASSERT_EQ(std::remove(removed.c_str()), 0);
  WriteFileAt(created, kBase);
  FMonitor.Poll();
  const std::vector<TNotice> expected = {
      {modified, fmnModified}, {removed, fmnRemoved}, {created, fmnCreated}};
  EXPECT_EQ(FLog.Take(), expected);
}

TEST_F(FileMonitorTest, AFolderOfTheWatchedNameIsNoFile) {
  const std::string file_name = FFolder.File("config.xml");
  WriteFileAt(file_name, kBase);
  FMonitor.SetFileNames({file_name});
  Snapshot();
  ASSERT_EQ(std::remove(file_name.c_str()), 0);
  // A folder now has the watched name; the monitor reports the file as removed rather than as
  // modified.
  ASSERT_EQ(mkdir(file_name.c_str(), 0700), 0);
  FMonitor.Poll();
  EXPECT_EQ(FLog.Take(), (std::vector<TNotice>{{file_name, fmnRemoved}}));
}

TEST_F(FileMonitorTest, ListAndKindsAreFixedWhileActive) {
  const std::string first = FFolder.File("first.xml");
  const std::string second = FFolder.File("second.xml");
  FMonitor.SetFileNames({first});
  FMonitor.Start();
  ASSERT_TRUE(FMonitor.Active());
  // These calls return without throwing and without effect while the monitor is active.
  FMonitor.SetFileNames({second});
  FMonitor.SetNotifications({fmnRemoved});
  EXPECT_EQ(FMonitor.FileNames(), TStringList{first});
  EXPECT_EQ(FMonitor.Notifications(), kAll);

  FMonitor.Stop();
  EXPECT_FALSE(FMonitor.Active());
  FMonitor.SetFileNames({second});
  FMonitor.SetNotifications({fmnCreated});
  EXPECT_EQ(FMonitor.FileNames(), TStringList{second});
  EXPECT_EQ(FMonitor.Notifications(), THalvernFileMonitorNotifications{fmnCreated});
}

// Changing the list while stopped drops the snapshot of the old list: the change of the first file
// is not reported, and the second is watched only from the next Start.
TEST_F(FileMonitorTest, ANewStartTakesTheNewList) {
  const std::string first = FFolder.File("first.xml");
  const std::string second = FFolder.File("second.xml");
  WriteFileAt(first, kBase);
  FMonitor.SetFileNames({first});
  Snapshot();
  FMonitor.SetFileNames({second});
  SetWriteTime(first, kBase + kSecond);
  FMonitor.Poll();
  EXPECT_TRUE(FLog.Take().empty()) << "the old snapshot is gone with the old list";

  Snapshot();
  WriteFileAt(second, kBase);
  FMonitor.Poll();
  EXPECT_EQ(FLog.Take(), (std::vector<TNotice>{{second, fmnCreated}}));
}

TEST_F(FileMonitorTest, AnErrorOfOnNotifyLeavesThePollAndTheChangeUnrecorded) {
  const std::string file_name = FFolder.File("watched.xml");
  FMonitor.SetFileNames({file_name});
  Snapshot();
  WriteFileAt(file_name, kBase);
  FMonitor.SetOnNotify([](THalvernObject*, const std::string&, THalvernFileMonitorNotification) {
    throw std::runtime_error("handler failed");
  });
  // The handler's exception leaves Poll to its caller.
  EXPECT_THROW(FMonitor.Poll(), std::runtime_error);
  // The new handler does not check the sender; the second poll must report the creation again
  // because the failed one did not record it.
  FMonitor.SetOnNotify([this](THalvernObject*, const std::string& name,
                              THalvernFileMonitorNotification kind) { FLog.Record(name, kind); });
  FMonitor.Poll();
  EXPECT_EQ(FLog.Take(), (std::vector<TNotice>{{file_name, fmnCreated}}));
}

TEST_F(FileMonitorTest, WithoutOnNotifyAPollStillRecordsTheChange) {
  const std::string file_name = FFolder.File("watched.xml");
  FMonitor.SetFileNames({file_name});
  Snapshot();
  WriteFileAt(file_name, kBase);
  // The fixture's handler is kept to be restored after the poll without any handler.
  const THalvernFileMonitorNotifyEvent handler = FMonitor.OnNotify();
  FMonitor.SetOnNotify(nullptr);
  FMonitor.Poll();
  FMonitor.SetOnNotify(handler);
  FMonitor.Poll();
  // The poll without a handler recorded the creation, so the poll after the handler is back finds
  // nothing new.
  EXPECT_TRUE(FLog.Take().empty());
}

// --- polling driven by the timer ------------------------------------------------------

TEST_F(FileMonitorTest, TimerThreadReportsACreatedFile) {
  const std::string file_name = FFolder.File("watched.xml");
  THalvernEvent notified(true, false);
  FMonitor.SetOnNotify(
      [&](THalvernObject*, const std::string& name, THalvernFileMonitorNotification kind) {
        FLog.Record(name, kind);
        notified.SetEvent();
      });
  FMonitor.SetFileNames({file_name});
  // A 10 ms interval lets the timer poll soon after the file is written.
  FMonitor.SetInterval(10);
  FMonitor.Start();
  // Written after Start, so the snapshot has no file and the timer's poll reports a creation.
  WriteFileAt(file_name, kBase);
  ASSERT_EQ(notified.WaitFor(kLongWait), wrSignaled);
  // Stopped before the log is read, so no further poll can add to it.
  FMonitor.Stop();
  EXPECT_EQ(FLog.Take(), (std::vector<TNotice>{{file_name, fmnCreated}}));
  // Asserted first, so that indexing [0] below is only done on a list with one entry.
  ASSERT_EQ(FLog.Threads().size(), 1u);
  EXPECT_NE(FLog.Threads()[0], std::this_thread::get_id());
}

// Synchronized, the timer thread queues its reports and ProcessPending runs them on the calling
// thread, so the handler must run on the test thread.
TEST_F(FileMonitorTest, SynchronizedMonitorReportsOnTheMainThread) {
  const std::string file_name = FFolder.File("watched.xml");
  std::atomic<bool> notified{false};
  FMonitor.SetOnNotify(
      [&](THalvernObject*, const std::string& name, THalvernFileMonitorNotification kind) {
        FLog.Record(name, kind);
        notified = true;
      });
  FMonitor.SetFileNames({file_name});
  FMonitor.SetSynchronized(true);
  FMonitor.SetInterval(10);
  FMonitor.Start();
  WriteFileAt(file_name, kBase);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWait);
  // Each call waits up to 10 ms for queued work; the loop ends on the first report or at the
  // deadline.
  while (!notified && std::chrono::steady_clock::now() < deadline) {
    THalvernSynchronizer::ProcessPending(10);
  }
  // Stopped before the assertion, so the timer ends on both outcomes.
  FMonitor.Stop();
  ASSERT_TRUE(notified);
  EXPECT_EQ(FLog.Take(), (std::vector<TNotice>{{file_name, fmnCreated}}));
  EXPECT_EQ(FLog.Threads()[0], std::this_thread::get_id());
}

// A handler that throws on the timer thread ends the polling without making the monitor inactive;
// only Stop followed by Start brings it back.
TEST_F(FileMonitorTest, AnErrorOfOnNotifyEndsThePolling) {
  const std::string file_name = FFolder.File("watched.xml");
  THalvernEvent notified(true, false);
  std::atomic<int> calls{0};
  FMonitor.SetOnNotify([&](THalvernObject*, const std::string&, THalvernFileMonitorNotification) {
    ++calls;
    notified.SetEvent();
    throw std::runtime_error("handler failed");
  });
  FMonitor.SetFileNames({file_name});
  // With a 5 ms interval a polling thread would call the handler again about 40 times during the
  // 200 ms pause below.
  FMonitor.SetInterval(5);
  FMonitor.Start();
  WriteFileAt(file_name, kBase);
  ASSERT_EQ(notified.WaitFor(kLongWait), wrSignaled);
  // A living thread would report the file again at once: the failed report
  // left it unrecorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls, 1);
  // The monitor still counts as active although its polling has ended.
  EXPECT_TRUE(FMonitor.Active());

  // Stop and Start bring the polling back.
  FMonitor.Stop();
  // Reset before the new Start, so the wait below only sees the new report.
  notified.ResetEvent();
  FMonitor.Start();
  // The new Start snapshots the file at kBase, so moving its time one second forward is reported
  // as a modification.
  SetWriteTime(file_name, kBase + kSecond);
  ASSERT_EQ(notified.WaitFor(kLongWait), wrSignaled);
  FMonitor.Stop();
  // One call per Start: the second report throws as well and ends the polling again before Stop.
  EXPECT_EQ(calls, 2);
}

}  // namespace
