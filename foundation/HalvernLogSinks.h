// The four sinks of the log facility: the debugger output (syslog at debug
// level here), standard output, a buffered text file and a CSV file. The
// first three write one line per entry,
//
//   "05.03.2024 14:07.09 - [anna] [Halvern.System.Sockets] [ERROR] text"
//
// and a last line "*** Log limit reached ***" when their entry limit is
// reached; the CSV sink writes one record per entry and no limit line. The
// file sinks add the time of their creation to the file name, so every run
// starts a file of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "foundation/HalvernLogs.h"
#include "foundation/HalvernStream.h"
#include "foundation/HalvernStringList.h"

inline constexpr const char* kHalvernLogLimitLine = "*** Log limit reached ***";

// The line of the debugger, console and text sinks. The time reads
// "dd.mm.yyyy hh:mm.ss" with the regional time separator after the hour.
std::string LogLineText(THalvernLogEventType event_type, const std::string& event_text,
                        const std::string& name_space, TDateTime time_stamp,
                        const std::string& user);

// `file_name` with the time inserted before its extension:
// "/logs/app.log" at 2024-03-05 14:07:09 gives "/logs/app-2024-03-05-Di-14-07-09.log"
// (with the regional short day name). A name without extension gets none; an
// empty name stays empty, so that opening it fails instead of creating a file
// named after the time in the working folder.
std::string TimeStampedFileName(const std::string& file_name, TDateTime time);

// One CSV record ending in CR LF. A value is quoted when it holds the
// separator, a double quote, CR or LF; its double quotes are doubled.
std::string CSVRecordText(const TStringList& values, char separator);

// Opens a log file. The default opens the file for reading and writing,
// creating it when missing; others may read it meanwhile but not write.
using THalvernLogFileOpener = std::function<std::unique_ptr<TStream>(const std::string&)>;
std::unique_ptr<TStream> OpenLogFile(const std::string& file_name);

// Receives each line of a debugger sink.
using THalvernDebugOutput = std::function<void(const std::string& line)>;
// Sends the line to syslog at debug level.
void SyslogDebugOutput(const std::string& line);

class THalvernDebuggerLog : public THalvernAbstractLog {
  HALVERN_CLASS(THalvernDebuggerLog)

 public:
  THalvernDebuggerLog(bool show_debug_info, int32_t entry_limit);
  THalvernDebuggerLog(bool show_debug_info, int32_t entry_limit, THalvernDebugOutput output);

  void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                const std::string& name_space, TDateTime time_stamp,
                const std::string& user) override;

 private:
  THalvernDebugOutput FOutput;
};

// Writes to standard output, or to the stream it is given. A failed write
// raises, and the manager hands the error to OnError.
class THalvernConsoleLog : public THalvernAbstractLog {
  HALVERN_CLASS(THalvernConsoleLog)

 public:
  THalvernConsoleLog(bool show_debug_info, int32_t entry_limit);
  THalvernConsoleLog(bool show_debug_info, int32_t entry_limit, std::ostream& output);

  void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                const std::string& name_space, TDateTime time_stamp,
                const std::string& user) override;

  // When set, each line starts with the journal priority of its entry
  // ("<4>" for a warning), for a stream that the systemd journal reads.
  void SetJournalPrefixes(bool enabled) { FJournalPrefixes = enabled; }

 private:
  void WriteLine(const std::string& line);

  std::ostream& FOutput;
  bool FJournalPrefixes = false;
};

// Collects lines and writes them to its file when it holds BufferLimit of
// them, and when it is destroyed. The file is opened at creation and
// appended to; when it cannot be opened, the error goes to OnError and the
// sink drops its lines.
class THalvernTextLog : public THalvernAbstractLog {
  HALVERN_CLASS(THalvernTextLog)

 public:
  THalvernTextLog(const std::string& file_name, int32_t buffer_limit, bool show_debug_info,
                  int32_t entry_limit);
  THalvernTextLog(const std::string& file_name, int32_t buffer_limit, bool show_debug_info,
                  int32_t entry_limit, const THalvernLogFileOpener& open);
  ~THalvernTextLog() override;

  // The time-stamped name of the file.
  const std::string& FileName() const { return FFileName; }
  int32_t BufferLimit() const { return FBufferLimit; }

  void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                const std::string& name_space, TDateTime time_stamp,
                const std::string& user) override;
  // Writes the buffered lines in one call, each followed by CR LF, and
  // empties the buffer, also when the write fails.
  void FlushBuffer();

 private:
  TStringList FBuffer;
  int32_t FBufferLimit;
  std::string FFileName;
  std::unique_ptr<TStream> FFileStream;
};

// Writes a UTF-8 byte-order mark into a new file, then one record per entry,
// separated by ";": date, time, user, namespace, event type, event text.
class THalvernCSVLog : public THalvernAbstractLog {
  HALVERN_CLASS(THalvernCSVLog)

 public:
  THalvernCSVLog(const std::string& file_name, bool show_debug_info, int32_t entry_limit);
  THalvernCSVLog(const std::string& file_name, bool show_debug_info, int32_t entry_limit,
                 const THalvernLogFileOpener& open);

  // The time-stamped name of the file.
  const std::string& FileName() const { return FFileName; }

  void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                const std::string& name_space, TDateTime time_stamp,
                const std::string& user) override;

 private:
  std::string FFileName;
  std::unique_ptr<TStream> FFileStream;
};
