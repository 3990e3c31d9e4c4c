// Configuring the log facility from its configuration file,
// "<executable>.log.config", read with the preferences store (which is why
// it lives here and not beside the log manager, below the store).
//
// The file is a preferences file. Each of the keys "\Logs\DebuggerLog",
// "\Logs\ConsoleLog", "\Logs\TextLog" and "\Logs\CSVLog" that exists adds
// that sink, in this order, made from the key's values ("ShowDebugInfo",
// "EntryLimit", and for the file sinks "FileName"; "BufferLimit" for the
// text sink). Every value of "\Namespaces" that reads true enables the
// namespace of its name, in file order.
#pragma once

#include "foundation/HalvernLogs.h"

// Adds the sinks and namespaces of the manager's ConfigFileName, all under
// the manager's lock; a missing file, or a manager without a file name,
// adds nothing. A malformed file or a value that does not convert raises
// the store's error; what was added before it stays.
void HalvernLogSelfConfiguration(THalvernLogManager& manager);
