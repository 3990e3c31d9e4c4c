// THalvernLogManager::SelfConfiguration: the sinks and namespaces of a
// log configuration file, read with the preferences store. It is defined
// here, beside the store, because the log facility itself sits below it.
#include <memory>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernLogSinks.h"
#include "foundation/HalvernLogs.h"

namespace {

// The sinks that the configuration file describes, each from its key.
std::unique_ptr<THalvernAbstractLog> DebuggerLogFrom(THalvernXMLPreferences& preferences) {
  // Missing values give no debug info and an entry limit of 0. The console sink below reads the
  // same two values with the same defaults.
  const bool show_debug_info = preferences.ReadBoolean("ShowDebugInfo", false);
  const int32_t entry_limit = preferences.ReadInteger("EntryLimit", 0);
  return std::make_unique<THalvernDebuggerLog>(show_debug_info, entry_limit);
}

std::unique_ptr<THalvernAbstractLog> ConsoleLogFrom(THalvernXMLPreferences& preferences) {
  const bool show_debug_info = preferences.ReadBoolean("ShowDebugInfo", false);
  const int32_t entry_limit = preferences.ReadInteger("EntryLimit", 0);
  return std::make_unique<THalvernConsoleLog>(show_debug_info, entry_limit);
}

std::unique_ptr<THalvernAbstractLog> TextLogFrom(THalvernXMLPreferences& preferences) {
  // FileName falls back to an empty name and BufferLimit to 1024.
  const std::string file_name = preferences.ReadString("FileName", "");
  const int32_t buffer_limit = preferences.ReadInteger("BufferLimit", 1024);
  const bool show_debug_info = preferences.ReadBoolean("ShowDebugInfo", false);
  const int32_t entry_limit = preferences.ReadInteger("EntryLimit", 0);
  return std::make_unique<THalvernTextLog>(file_name, buffer_limit, show_debug_info, entry_limit);
}

std::unique_ptr<THalvernAbstractLog> CSVLogFrom(THalvernXMLPreferences& preferences) {
  const std::string file_name = preferences.ReadString("FileName", "");
  const bool show_debug_info = preferences.ReadBoolean("ShowDebugInfo", false);
  const int32_t entry_limit = preferences.ReadInteger("EntryLimit", 0);
  return std::make_unique<THalvernCSVLog>(file_name, show_debug_info, entry_limit);
}

// Pairs a key path with the function that builds that sink from the values under it. The key must
// already be current when Create reads.
struct TSinkKey {
  const char* Key;
  std::unique_ptr<THalvernAbstractLog> (*Create)(THalvernXMLPreferences&);
};

// In the order in which the sinks are added.
const TSinkKey kSinkKeys[] = {{"\\Logs\\DebuggerLog", DebuggerLogFrom},
                              {"\\Logs\\ConsoleLog", ConsoleLogFrom},
                              {"\\Logs\\TextLog", TextLogFrom},
                              {"\\Logs\\CSVLog", CSVLogFrom}};

}  // namespace

// Holds the manager's lock for the whole configuration, so the Locked variants run under it. An
// empty file name changes nothing.
void THalvernLogManager::SelfConfiguration() {
  THalvernLockGuard lock(FCriticalSection);
  if (FConfigFileName.empty()) return;
  // Passing false loads an existing file. A missing file leaves the store empty, so no key opens
  // and nothing is added.
  THalvernXMLPreferences preferences(FConfigFileName, false);
  for (const TSinkKey& sink : kSinkKeys) {
    // Each key begins with a backslash, so it resolves from the root whichever sink key was opened
    // before.
    if (preferences.OpenKey(sink.Key, false)) AddLogLocked(sink.Create(preferences));
  }
  // Without a Namespaces key the sinks stay added and no namespace is enabled.
  if (!preferences.OpenKey("\\Namespaces", false)) return;
  TStringList names;
  preferences.GetValueNames(names);
  for (const std::string& name : names) {
    // Only the low byte of the integer decides: "1" and "257" enable the namespace, while "0",
    // "256" and a missing value do not. Names come in file order.
    if (preferences.ReadBoolean(name, false)) AddNamespaceLocked(name);
  }
}
