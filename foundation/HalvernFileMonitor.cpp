#include "foundation/HalvernFileMonitor.h"

#include <sys/stat.h>

#include <utility>

HALVERN_DEFINE_CLASS(THalvernFileMonitor, THalvernObject)

std::optional<THalvernFileTime> FileLastWriteTime(const std::string& file_name) {
  struct stat status {};
  if (stat(file_name.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
  return THalvernFileTime{static_cast<int64_t>(status.st_mtim.tv_sec),
                          static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

THalvernFileMonitor::THalvernFileMonitor() : FTimer(std::make_unique<THalvernTimer>()) {
  FTimer->SetOnTimer([this](THalvernObject*) { Poll(); });
}

THalvernFileMonitor::~THalvernFileMonitor() {
  // The timer's thread polls the list and the cache, so it ends before they go.
  FTimer->SetEnabled(false);
}

void THalvernFileMonitor::SetFileNames(const TStringList& file_names) {
  if (Active()) return;
  FFileNames = file_names;
  // The old snapshot belongs to the old list; the next Start takes a new one.
  FDateCache.clear();
}

void THalvernFileMonitor::SetNotifications(THalvernFileMonitorNotifications value) {
  if (Active()) return;
  FNotifications = value;
}

THalvernFileMonitorNotifyEvent THalvernFileMonitor::OnNotify() const {
  THalvernLockGuard guard(FOnNotifyLock);
  return FOnNotify;
}

void THalvernFileMonitor::SetOnNotify(THalvernFileMonitorNotifyEvent value) {
  THalvernLockGuard guard(FOnNotifyLock);
  FOnNotify = std::move(value);
}

void THalvernFileMonitor::Start() {
  FDateCache.clear();
  FDateCache.reserve(FFileNames.size());
  for (const std::string& file_name : FFileNames) {
    FDateCache.push_back(FileLastWriteTime(file_name));
  }
  FTimer->SetEnabled(true);
}

void THalvernFileMonitor::Stop() {
  FTimer->SetEnabled(false);
}

void THalvernFileMonitor::Poll() {
  for (size_t i = 0; i < FDateCache.size(); ++i) {
    const std::string& file_name = FFileNames[i];
    std::optional<THalvernFileTime>& cached = FDateCache[i];
    const std::optional<THalvernFileTime> current = FileLastWriteTime(file_name);
    if (!current) {
      if (cached) {
        cached.reset();
        Report(file_name, fmnRemoved);
      }
      continue;
    }
    // A time that did not move forward is no change: the file was restored
    // from a backup or its time was set back on purpose.
    if (cached && *cached >= *current) continue;
    Report(file_name, cached ? fmnModified : fmnCreated);
    // Read again after the report rather than keep `current`: a write made
    // while OnNotify ran counts as seen.
    cached = FileLastWriteTime(file_name);
  }
}

void THalvernFileMonitor::Report(const std::string& file_name,
                                 THalvernFileMonitorNotification kind) {
  if (!FNotifications.Contains(kind)) return;
  const THalvernFileMonitorNotifyEvent handler = OnNotify();
  if (handler) handler(this, file_name, kind);
}
