// The library's process-wide diagnostic log.
//
// Library code reports an event with a type, a text and a dotted namespace
// ("Halvern.System.Sockets.Recv"). THalvernLogManager hands the entry to every
// sink it holds, but only when the namespace is one of the enabled ones;
// THalvernAbstractLog is the base of those sinks (the four kinds are in
// HalvernLogSinks.h). The process's manager, HalvernLogManager(), starts with
// no sink and no namespace, so every entry is discarded until sinks and
// namespaces are added, by hand or from the file "<executable>.log.config"
// (HalvernLogSelfConfiguration in config/HalvernLogConfiguration.h, which
// reads it with the preferences store).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernObject.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

enum THalvernLogEventType {
  letSuccess,
  letError,
  letWarning,
  letInfo,
  letDebugInfo,
  letAuditSuccess,
  letAuditFailure
};

// "SUCCESS", "ERROR", "WARNING", "INFO", "DEBUG INFO", "AUDIT SUCCESS", "AUDIT FAILURE".
const char* LogEventTypeText(THalvernLogEventType event_type);

class THalvernLogManager;

// A sink. It counts the entries it writes and stops at its entry limit; a
// sink that does not show debug information drops letDebugInfo entries
// without counting them. Sinks are called under the manager's lock only, so
// they need no lock of their own.
class THalvernAbstractLog : public THalvernObject {
  HALVERN_CLASS(THalvernAbstractLog)

 public:
  // An entry limit of 0 or less means no limit.
  THalvernAbstractLog(bool show_debug_info, int32_t entry_limit);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) { FEnabled = enabled; }
  int32_t EntryCount() const { return FEntryCount; }
  int32_t EntryLimit() const { return FEntryLimit; }
  bool ShowDebugInfo() const { return FShowDebugInfo; }

  virtual void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                        const std::string& name_space, TDateTime time_stamp,
                        const std::string& user) = 0;

 protected:
  bool LimitReached() const { return FEntryLimit >= 1 && FEntryCount >= FEntryLimit; }
  // Enabled, below the limit, and not a debug entry that this sink hides.
  bool Accepts(THalvernLogEventType event_type) const;
  // Writes the line and counts it; when that reaches the limit, writes the
  // limit line too.
  void WriteCountedLine(const std::string& line,
                        const std::function<void(const std::string&)>& write_line);
  void CountEntry() { ++FEntryCount; }
  // Hands the error to the OnError of the manager that holds this sink. Call
  // it from inside the handler of `e`: a sink opens its file before it is
  // added to a manager, and an error of that time is kept and handed on when
  // the manager takes the sink.
  void ReportError(const std::exception& e);

 private:
  friend class THalvernLogManager;
  void AttachTo(THalvernLogManager& manager);

  // Atomic so that a sink can be switched off while other threads log.
  std::atomic<bool> FEnabled{true};
  int32_t FEntryCount = 0;
  int32_t FEntryLimit;
  bool FShowDebugInfo;
  THalvernLogManager* FManager = nullptr;
  std::exception_ptr FPendingError;
};

// Called with the sink that failed and the error. It runs under the
// manager's lock, on the thread that logged.
using THalvernLogManagerErrorEvent =
    std::function<void(THalvernAbstractLog* sender, const std::exception& e)>;

// Every operation takes the manager's lock, so any thread may log and the
// lines of different threads never interleave. Errors of the sinks go to
// OnError and never reach the code that logs. Whether an entry type can be
// written at all is also kept outside the lock (IsTypeLogged), so that code
// that logs on every receive and send pays nothing while nothing is logged.
class THalvernLogManager {
 public:
  // The configuration file lies next to the process's executable.
  THalvernLogManager();
  // The configuration file lies next to `executable_file_name`.
  explicit THalvernLogManager(const std::string& executable_file_name);
  THalvernLogManager(const THalvernLogManager&) = delete;
  THalvernLogManager& operator=(const THalvernLogManager&) = delete;
  // Frees the sinks first, so that errors of their last flush still reach OnError.
  virtual ~THalvernLogManager();

  // The executable's full path followed by ".log.config".
  const std::string& ConfigFileName() const { return FConfigFileName; }
  int LogCount();
  // The sink at `index` (0-based) in the order of AddLog; it stays the
  // manager's and lives until ClearLogs. A wrong index raises
  // EHalvernCollectionError, as it does for Namespaces.
  THalvernAbstractLog* Logs(int index);
  int NamespaceCount();
  std::string Namespaces(int index);
  void SetOnError(THalvernLogManagerErrorEvent on_error);

  // Runs `changes` under the manager's lock, so that other threads log
  // either before all of them or after all of them. The lock is re-entrant:
  // `changes` calls the manager's own operations (AddLog, AddNamespace, ...).
  // An exception leaves the lock and propagates; what changed before it stays.
  void Configure(const std::function<void()>& changes);

  void AddLog(std::unique_ptr<THalvernAbstractLog> log);
  void ClearLogs();
  // Enables one namespace: the whole name, in any letter case. A parent
  // namespace does not enable its children.
  void AddNamespace(const std::string& name_space);
  void ClearNamespaces();

  // False when no entry of the type can reach a sink: no sink is held that
  // shows it (letDebugInfo needs a sink that shows debug information), or no
  // namespace is enabled. Read without the lock, so that a caller can skip
  // building an entry's text; an entry that passes is still checked whole
  // under the lock. A change made in Configure is seen once Configure ends.
  bool IsTypeLogged(THalvernLogEventType event_type) const {
    return (FLoggedTypes.load() & TypeBit(event_type)) != 0;
  }

  // The text and namespace are copied only for an entry that is written, so
  // that a discarded entry costs no allocation.
  void AddEntry(THalvernLogEventType event_type, std::string_view event_text,
                std::string_view name_space, TDateTime time_stamp, std::string_view user);
  // Time-stamped now.
  void AddEntry(THalvernLogEventType event_type, std::string_view event_text,
                std::string_view name_space, std::string_view user);
  // Time-stamped now, for the user the process runs as.
  void AddEntry(THalvernLogEventType event_type, std::string_view event_text,
                std::string_view name_space);

 protected:
  // Fires OnError when it is assigned.
  virtual void DoError(THalvernAbstractLog* sender, const std::exception& e)
      HALVERN_REQUIRES(FCriticalSection);

 private:
  friend class THalvernAbstractLog;
  // DoError for a sink. Sinks fail while the manager calls them, under its
  // lock, but also when their owner calls one directly; the section is
  // re-entrant, so this takes it in either case.
  void ReportSinkError(THalvernAbstractLog* sender, const std::exception& e);
  static constexpr uint32_t TypeBit(THalvernLogEventType event_type) { return 1u << event_type; }
  static constexpr uint32_t kAllTypes = (1u << (letAuditFailure + 1)) - 1;
  // True when an entry of the namespace reaches the sinks.
  bool IsLogged(std::string_view name_space) const HALVERN_REQUIRES(FCriticalSection);
  // Brings FLoggedTypes in step with the sinks and namespaces; inside
  // Configure it leaves every type marked until Configure ends.
  void UpdateLoggedTypes() HALVERN_REQUIRES(FCriticalSection);
  // The public operations' work, for callers that already hold the lock.
  void AddLogLocked(std::unique_ptr<THalvernAbstractLog> log) HALVERN_REQUIRES(FCriticalSection);
  void AddNamespaceLocked(const std::string& name_space) HALVERN_REQUIRES(FCriticalSection);
  // Hands the entry to every sink; the caller has checked IsLogged.
  void WriteEntry(THalvernLogEventType event_type, std::string_view event_text,
                  std::string_view name_space, TDateTime time_stamp, std::string_view user)
      HALVERN_REQUIRES(FCriticalSection);

  THalvernCriticalSection FCriticalSection;
  std::vector<std::unique_ptr<THalvernAbstractLog>> FLogList HALVERN_GUARDED_BY(FCriticalSection);
  std::vector<std::string> FNamespaceList HALVERN_GUARDED_BY(FCriticalSection);
  THalvernLogManagerErrorEvent FOnError HALVERN_GUARDED_BY(FCriticalSection);
  // Nesting depth of Configure calls on the thread that holds the lock.
  int FConfigureDepth HALVERN_GUARDED_BY(FCriticalSection) = 0;
  // One bit per THalvernLogEventType that may reach a sink; written under the
  // lock, read without it.
  std::atomic<uint32_t> FLoggedTypes{0};
  std::string FConfigFileName;  // fixed at construction
};

// The process's manager, created at its first use and freed when the process ends.
THalvernLogManager& HalvernLogManager();
