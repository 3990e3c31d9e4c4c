// Lines for the systemd journal. A service's standard output and error go
// to the journal, which reads a "<N>" at the start of a line as that line's
// priority (3 error, 4 warning, 6 info, 7 debug) and keeps it with the line.
// The prefix is written only when the stream really is the journal's: systemd
// names the device and inode of that stream in JOURNAL_STREAM, so a terminal,
// a pipe or a test reads plain lines as before.
#pragma once

#include <string>

#include "foundation/HalvernLogs.h"

enum class THalvernJournalLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// True when `file_descriptor` is the stream that JOURNAL_STREAM names.
bool IsJournalStream(int file_descriptor);

// "<N>" for `level`.
std::string JournalLevelText(THalvernJournalLevel level);

// JournalLevelText(level) when `file_descriptor` is the journal's stream, else "".
std::string JournalPrefix(int file_descriptor, THalvernJournalLevel level);

// The journal priority of a log entry of `event_type`.
THalvernJournalLevel JournalLevel(THalvernLogEventType event_type);
