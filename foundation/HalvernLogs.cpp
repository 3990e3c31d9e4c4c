/*
 * Implements the log manager and the base of its sinks. The manager keeps its sinks and enabled
 * namespaces under one re-entrant lock, and after every change it republishes a bit set of event
 * types that AddEntry reads without the lock to drop entries early. An entry that passes that bit
 * is checked against the namespaces under the lock, and then WriteEntry hands it to each sink in
 * the order they were added. Whatever a sink raises goes through DoError to OnError. A sink's
 * errors from before it joined a manager are kept and replayed by AttachTo.
 */
#include "foundation/HalvernLogs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernLogSinks.h"
#include "foundation/HalvernText.h"

namespace {

// Indexed by THalvernLogEventType, so the order must follow the enum: seven texts for letSuccess
// through letAuditFailure.
const char* const kEventTypeTexts[] = {"SUCCESS",    "ERROR",         "WARNING",      "INFO",
                                       "DEBUG INFO", "AUDIT SUCCESS", "AUDIT FAILURE"};

std::string ExecutableFileName() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  // On failure the result is empty, and the manager's constructor then leaves the config file name
  // empty as well.
  return error ? std::string() : path.string();
}

// The name of the user the process runs as; the user number when the user
// database has no name for it.
std::string ProcessUserName() {
  const uid_t user_id = geteuid();
  // sysconf gives -1 when it suggests no size, and 16384 bytes are used then; a record that does
  // not fit makes getpwuid_r fail, and the number is returned as for an unknown user.
  const long suggested_size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested_size > 0 ? static_cast<size_t>(suggested_size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when no entry exists, so both tests are needed before
  // pw_name is read.
  if (getpwuid_r(user_id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user_id);
}

void CheckIndex(int index, size_t count) {
  // The sign is tested before the cast. With a count of 3, only 0 to 2 pass, and -1 or 3 raise.
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw EHalvernCollectionError("Listenindex überschreitet das Maximum (" +
                                  std::to_string(index) + ")");
  }
}

}  // namespace

const char* LogEventTypeText(THalvernLogEventType event_type) {
  // No range check is made; the value must be one of the seven enumerators.
  return kEventTypeTexts[event_type];
}

// --- THalvernAbstractLog -------------------------------------------------------

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernAbstractLog, THalvernObject)

THalvernAbstractLog::THalvernAbstractLog(bool show_debug_info, int32_t entry_limit)
    : FEntryLimit(entry_limit), FShowDebugInfo(show_debug_info) {}

bool THalvernAbstractLog::Accepts(THalvernLogEventType event_type) const {
  if (!FEnabled || LimitReached()) return false;
  return event_type != letDebugInfo || FShowDebugInfo;
}

void THalvernAbstractLog::WriteCountedLine(
    const std::string& line, const std::function<void(const std::string&)>& write_line) {
  // The limit line is written once, right after the entry that reaches the limit. With a limit of
  // 3, the third entry makes the count 3 and is followed by the limit line, and Accepts refuses
  // every later entry.
  write_line(line);
  CountEntry();
  if (LimitReached()) write_line(kHalvernLogLimitLine);
}

void THalvernAbstractLog::ReportError(const std::exception& e) {
  if (FManager != nullptr) {
    FManager->ReportSinkError(this, e);
  } else {
    // std::current_exception holds the exception being handled, which is why this must run inside
    // the handler of `e`.
    FPendingError = std::current_exception();
  }
}

void THalvernAbstractLog::AttachTo(THalvernLogManager& manager) {
  FManager = &manager;
  if (!FPendingError) return;
  try {
    // std::exchange clears the stored error before it is reported, so it reaches OnError only
    // once.
    std::rethrow_exception(std::exchange(FPendingError, nullptr));
  } catch (const std::exception& e) {
    manager.ReportSinkError(this, e);
  }
}

// --- THalvernLogManager --------------------------------------------------------

THalvernLogManager::THalvernLogManager() : THalvernLogManager(ExecutableFileName()) {}

THalvernLogManager::THalvernLogManager(const std::string& executable_file_name)
    : FConfigFileName(executable_file_name.empty() ? "" : executable_file_name + ".log.config") {}

THalvernLogManager::~THalvernLogManager() {
  // This runs while FOnError still exists, so errors from the sinks' last flush can still be
  // reported.
  ClearLogs();
}

int THalvernLogManager::LogCount() {
  THalvernLockGuard lock(FCriticalSection);
  return static_cast<int>(FLogList.size());
}

THalvernAbstractLog* THalvernLogManager::Logs(int index) {
  THalvernLockGuard lock(FCriticalSection);
  CheckIndex(index, FLogList.size());
  return FLogList[static_cast<size_t>(index)].get();
}

int THalvernLogManager::NamespaceCount() {
  THalvernLockGuard lock(FCriticalSection);
  return static_cast<int>(FNamespaceList.size());
}

std::string THalvernLogManager::Namespaces(int index) {
  THalvernLockGuard lock(FCriticalSection);
  CheckIndex(index, FNamespaceList.size());
  return FNamespaceList[static_cast<size_t>(index)];
}

void THalvernLogManager::SetOnError(THalvernLogManagerErrorEvent on_error) {
  THalvernLockGuard lock(FCriticalSection);
  FOnError = std::move(on_error);
}

void THalvernLogManager::Configure(const std::function<void()>& changes) {
  THalvernLockGuard lock(FCriticalSection);
  // Until the changes are done, every type counts as logged: a thread that
  // logs meanwhile then waits for the lock and sees all of the changes,
  // never a state half-way through them.
  ++FConfigureDepth;
  FLoggedTypes = kAllTypes;
  try {
    changes();
  } catch (...) {
    // The depth is restored and the bits recomputed before rethrowing; otherwise a failed change
    // would leave every type marked as logged.
    --FConfigureDepth;
    UpdateLoggedTypes();
    throw;
  }
  --FConfigureDepth;
  UpdateLoggedTypes();
}

void THalvernLogManager::AddLog(std::unique_ptr<THalvernAbstractLog> log) {
  THalvernLockGuard lock(FCriticalSection);
  AddLogLocked(std::move(log));
}

void THalvernLogManager::AddLogLocked(std::unique_ptr<THalvernAbstractLog> log) {
  // The sink is in the list and counted in the bits before AttachTo replays a pending error, so an
  // OnError handler already finds it among Logs.
  THalvernAbstractLog& added = *FLogList.emplace_back(std::move(log));
  UpdateLoggedTypes();
  added.AttachTo(*this);
}

void THalvernLogManager::ClearLogs() {
  THalvernLockGuard lock(FCriticalSection);
  // The sinks flush while they are freed; they are taken out of the list
  // first so that an OnError handler that logs finds no half-freed sink.
  std::vector<std::unique_ptr<THalvernAbstractLog>> logs = std::move(FLogList);
  // A vector that has been moved from is in no guaranteed state, so it is emptied explicitly.
  FLogList.clear();
  UpdateLoggedTypes();
  // The sinks are destroyed under the lock; their flush errors come back through ReportSinkError,
  // which takes the re-entrant lock again.
  logs.clear();
}

void THalvernLogManager::AddNamespace(const std::string& name_space) {
  THalvernLockGuard lock(FCriticalSection);
  AddNamespaceLocked(name_space);
}

void THalvernLogManager::AddNamespaceLocked(const std::string& name_space) {
  // Duplicates are kept; IsLogged only needs one match.
  FNamespaceList.push_back(name_space);
  UpdateLoggedTypes();
}

void THalvernLogManager::ClearNamespaces() {
  THalvernLockGuard lock(FCriticalSection);
  FNamespaceList.clear();
  UpdateLoggedTypes();
}

void THalvernLogManager::UpdateLoggedTypes() {
  if (FConfigureDepth > 0) return;
  // Enabled state and entry limits are ignored, so a bit may be set while every sink would still
  // refuse. With a namespace and two sinks, one of which shows debug information, the result is
  // 0x7F; with no sink that shows it, it is 0x6F; with no sink or no namespace, it is 0.
  uint32_t types = 0;
  if (!FNamespaceList.empty()) {
    for (const auto& log : FLogList) {
      types |= kAllTypes & ~TypeBit(letDebugInfo);
      if (log->ShowDebugInfo()) types |= TypeBit(letDebugInfo);
    }
  }
  FLoggedTypes = types;
}

bool THalvernLogManager::IsLogged(std::string_view name_space) const {
  if (FLogList.empty()) return false;
  return std::any_of(FNamespaceList.begin(), FNamespaceList.end(), [&](const std::string& enabled) {
    // Whole names are compared without ASCII case, so "halvern.system" matches "Halvern.System"
    // but does not enable "Halvern.System.Sockets".
    return SameTextAscii(enabled, name_space);
  });
}

void THalvernLogManager::WriteEntry(THalvernLogEventType event_type, std::string_view event_text,
                                    std::string_view name_space, TDateTime time_stamp,
                                    std::string_view user) {
  // The texts are copied once per entry and shared by every sink, since the sinks take const
  // std::string&.
  const std::string text(event_text);
  const std::string space(name_space);
  const std::string user_name(user);
  for (const auto& log : FLogList) {
    // A sink reports its own file errors; anything else it raises is
    // reported here, so that the next sink still gets the entry.
    try {
      log->AddEntry(event_type, text, space, time_stamp, user_name);
    } catch (const std::exception& e) {
      DoError(log.get(), e);
    }
  }
}

void THalvernLogManager::AddEntry(THalvernLogEventType event_type, std::string_view event_text,
                                  std::string_view name_space, TDateTime time_stamp,
                                  std::string_view user) {
  // The type bit does not see each sink's own debug setting; a sink that hides debug entries
  // filters them itself in Accepts.
  if (!IsTypeLogged(event_type)) return;
  THalvernLockGuard lock(FCriticalSection);
  if (!IsLogged(name_space)) return;
  WriteEntry(event_type, event_text, name_space, time_stamp, user);
}

void THalvernLogManager::AddEntry(THalvernLogEventType event_type, std::string_view event_text,
                                  std::string_view name_space, std::string_view user) {
  if (!IsTypeLogged(event_type)) return;
  THalvernLockGuard lock(FCriticalSection);
  // Checked before the clock is read, so that a discarded entry costs nothing.
  if (!IsLogged(name_space)) return;
  WriteEntry(event_type, event_text, name_space, Now(), user);
}

void THalvernLogManager::AddEntry(THalvernLogEventType event_type, std::string_view event_text,
                                  std::string_view name_space) {
  if (!IsTypeLogged(event_type)) return;
  THalvernLockGuard lock(FCriticalSection);
  // Checked before the user database is asked, so that a discarded entry costs nothing.
  if (!IsLogged(name_space)) return;
  WriteEntry(event_type, event_text, name_space, Now(), ProcessUserName());
}

void THalvernLogManager::ReportSinkError(THalvernAbstractLog* sender, const std::exception& e) {
  THalvernLockGuard lock(FCriticalSection);
  DoError(sender, e);
}

void THalvernLogManager::DoError(THalvernAbstractLog* sender, const std::exception& e) {
  if (!FOnError) return;
  // A failing handler has nowhere to report to, and its failure must not
  // reach the code that logs (nor leave a destructor that flushes).
  try {
    // Because DoError is virtual, a subclass can replace this handling of sink errors.
    FOnError(sender, e);
  } catch (...) {
  }
}

THalvernLogManager& HalvernLogManager() {
  // A function-local static is initialised on first use and is thread-safe under C++11. Its
  // destruction at process exit runs ClearLogs, which flushes the sinks.
  static THalvernLogManager manager;
  return manager;
}
