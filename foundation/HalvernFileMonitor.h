// THalvernFileMonitor watches a list of files by polling their last-write
// times on a THalvernTimer and reports through one event when a watched file
// is created, modified or removed. It asks the operating system for no change
// notification, so it works on any file system, network shares included.
//
// Start takes a snapshot of the times; every tick of the timer then compares
// each file with it. A time that moves back (a restored backup) is not a
// change, and several changes between two ticks are reported once. The file
// list and the kinds reported are fixed while the monitor is active.
//
// Like the timer, a Synchronized monitor (the default) runs OnNotify on the
// main thread, which must serve THalvernSynchronizer's queue; a program
// without a GUI loop sets Synchronized to false and OnNotify runs on the
// timer's thread. An error raised by OnNotify ends that thread: polling stops
// until the monitor is stopped and started again.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HalvernObject.h"
#include "foundation/HalvernStringList.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "foundation/HalvernTimer.h"

enum THalvernFileMonitorNotification : uint8_t { fmnCreated, fmnModified, fmnRemoved };

// A set of notification kinds; bit n stands for the kind with ordinal n.
class THalvernFileMonitorNotifications {
 public:
  constexpr THalvernFileMonitorNotifications() = default;
  constexpr THalvernFileMonitorNotifications(
      std::initializer_list<THalvernFileMonitorNotification> kinds) {
    for (const THalvernFileMonitorNotification kind : kinds) Include(kind);
  }
  static constexpr THalvernFileMonitorNotifications All() {
    return {fmnCreated, fmnModified, fmnRemoved};
  }

  constexpr bool Contains(THalvernFileMonitorNotification kind) const {
    return (FBits & BitOf(kind)) != 0;
  }
  constexpr void Include(THalvernFileMonitorNotification kind) { FBits |= BitOf(kind); }
  constexpr void Exclude(THalvernFileMonitorNotification kind) {
    FBits &= static_cast<uint8_t>(~BitOf(kind));
  }

  friend constexpr bool operator==(THalvernFileMonitorNotifications a,
                                   THalvernFileMonitorNotifications b) = default;

 private:
  static constexpr uint8_t BitOf(THalvernFileMonitorNotification kind) {
    return static_cast<uint8_t>(1u << kind);
  }

  uint8_t FBits = 0;
};

using THalvernFileMonitorNotifyEvent = std::function<void(
    THalvernObject* sender, const std::string& file_name, THalvernFileMonitorNotification kind)>;

// A file's last-write time in UTC as the file system keeps it, to the
// nanosecond, so that two writes in the same second still differ.
struct THalvernFileTime {
  int64_t Seconds = 0;      // since 1970-01-01 00:00 UTC
  int64_t Nanoseconds = 0;  // 0 .. 999 999 999
  friend constexpr auto operator<=>(const THalvernFileTime&, const THalvernFileTime&) = default;
};

// The last-write time of the file `file_name`; empty when there is no such
// file (a folder of that name is not a file).
std::optional<THalvernFileTime> FileLastWriteTime(const std::string& file_name);

class THalvernFileMonitor : public THalvernObject {
  HALVERN_CLASS(THalvernFileMonitor)
 public:
  // No files, every kind reported, interval 1000 ms, Synchronized.
  THalvernFileMonitor();
  // Stops the timer's thread first. Not from inside OnNotify.
  ~THalvernFileMonitor() override;

  // Whether the timer runs. It stays true after an error of OnNotify ended
  // the polling, until Stop.
  bool Active() const { return FTimer->Enabled(); }

  const TStringList& FileNames() const { return FFileNames; }
  // Copies the list in; ignored while active.
  void SetFileNames(const TStringList& file_names);
  THalvernFileMonitorNotifications Notifications() const { return FNotifications; }
  // Ignored while active.
  void SetNotifications(THalvernFileMonitorNotifications value);
  // The timer's interval and Synchronized; changed at any time.
  uint32_t Interval() const { return FTimer->Interval(); }
  void SetInterval(uint32_t milliseconds) { FTimer->SetInterval(milliseconds); }
  bool Synchronized() const { return FTimer->Synchronized(); }
  void SetSynchronized(bool value) { FTimer->SetSynchronized(value); }
  THalvernFileMonitorNotifyEvent OnNotify() const HALVERN_EXCLUDES(FOnNotifyLock);
  void SetOnNotify(THalvernFileMonitorNotifyEvent value) HALVERN_EXCLUDES(FOnNotifyLock);

  // Takes the snapshot of the times, then starts the timer.
  void Start();
  void Stop();

  // One comparison of every watched file with the snapshot, as a tick of the
  // timer does it, on the calling thread. Compares nothing before the first
  // Start after the file list was assigned. While the monitor is active only
  // the timer calls it.
  void Poll();

 private:
  // Calls OnNotify when assigned and `kind` is one of Notifications.
  void Report(const std::string& file_name, THalvernFileMonitorNotification kind);

  // One entry per watched file once Start has run, empty for a file that
  // was absent; empty as a whole until then.
  std::vector<std::optional<THalvernFileTime>> FDateCache;
  TStringList FFileNames;
  THalvernFileMonitorNotifications FNotifications = THalvernFileMonitorNotifications::All();
  THalvernFileMonitorNotifyEvent FOnNotify HALVERN_GUARDED_BY(FOnNotifyLock);
  mutable THalvernStdMutex FOnNotifyLock;  // OnNotify may be replaced while the timer reads it
  std::unique_ptr<THalvernTimer> FTimer;
};
