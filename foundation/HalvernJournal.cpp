/*
 * Tells whether a descriptor is the journal's stream by matching its device and inode against
 * JOURNAL_STREAM, builds the "<N>" priority prefix, and maps log event types to journal
 * priorities.
 */
#include "foundation/HalvernJournal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

bool IsJournalStream(int file_descriptor) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Both numbers must parse, as in "8:12345" giving device 8 and inode 12345; an unset or
  // malformed variable means no journal.
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status {};
  if (fstat(file_descriptor, &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

std::string JournalLevelText(THalvernJournalLevel level) {
  // The enum's value is the priority, so Warning gives "<4>".
  return "<" + std::to_string(static_cast<int>(level)) + ">";
}

std::string JournalPrefix(int file_descriptor, THalvernJournalLevel level) {
  return IsJournalStream(file_descriptor) ? JournalLevelText(level) : "";
}

THalvernJournalLevel JournalLevel(THalvernLogEventType event_type) {
  switch (event_type) {
    case letError:
    case letAuditFailure:
      return THalvernJournalLevel::Error;
    case letWarning:
      return THalvernJournalLevel::Warning;
    case letDebugInfo:
      return THalvernJournalLevel::Debug;
    case letSuccess:
    case letInfo:
    case letAuditSuccess:
      break;
  }
  // Success, info and audit success break to here, as does any value outside the listed cases.
  return THalvernJournalLevel::Info;
}
