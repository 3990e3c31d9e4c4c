/*
 * Log sinks that send formatted entries to syslog, an output stream, a buffered text file or a CSV
 * file. Each AddEntry first checks Accepts, then formats the entry; the debugger, console and text
 * logs pass the line to WriteCountedLine along with a writer for their target, while the CSV log
 * writes records itself and counts them with CountEntry. The file sinks stamp the file name with
 * the construction time, open it through an injectable opener and write at its end. Open and write
 * failures in the file sinks go to ReportError instead of escaping; the console sink throws on a
 * failed write.
 */
#include "foundation/HalvernLogSinks.h"

#include <syslog.h>

#include <iostream>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernJournal.h"

namespace {

constexpr char kCSVSeparator = ';';
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// Opens the file and moves to its end, so that a file that exists is appended to.
std::unique_ptr<TStream> OpenAtEnd(const THalvernLogFileOpener& open,
                                   const std::string& file_name) {
  std::unique_ptr<TStream> stream = open(file_name);
  // Seeking to the end makes an existing file get appended to instead of overwritten.
  stream->Seek(0, soEnd);
  return stream;
}

void WriteText(TStream& stream, const std::string& text) {
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

std::string CSVValueText(const std::string& value, char separator) {
  // The trailing '\0' ends the array as a C string for find_first_of.
  const char special[] = {separator, '"', '\r', '\n', '\0'};
  if (value.find_first_of(special) == std::string::npos) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    // Inner quotes are doubled: a"b;c becomes "a""b;c" in quotes.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string LogLineText(THalvernLogEventType event_type, const std::string& event_text,
                        const std::string& name_space, TDateTime time_stamp,
                        const std::string& user) {
  // Fields follow the time stamp as " - [user] [name_space] [type] text".
  return FormatDateTime("dd.mm.yyyy hh:mm.ss", time_stamp) + " - [" + user + "] [" + name_space +
         "] [" + LogEventTypeText(event_type) + "] " + event_text;
}

std::string TimeStampedFileName(const std::string& file_name, TDateTime time) {
  if (file_name.empty()) return file_name;
  const size_t name_start = file_name.find_last_of('/') + 1;  // 0 when there is no folder
  const size_t dot = file_name.find_last_of('.');
  // A dot inside a folder name is not an extension: "logs.d/app" gets the stamp at the end of the
  // whole name, while "logs/app.txt" gets it before ".txt".
  const bool has_extension = dot != std::string::npos && dot >= name_start;
  const std::string stem = has_extension ? file_name.substr(0, dot) : file_name;
  // Five "y" give the four-digit year, as four do.
  std::string stamped = stem + FormatDateTime("-yyyyy-mm-dd-ddd-hh-nn-ss", time);
  if (has_extension) stamped += file_name.substr(dot);
  return stamped;
}

std::string CSVRecordText(const TStringList& values, char separator) {
  std::string record;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) record += separator;
    record += CSVValueText(values[i], separator);
  }
  // Every record ends in CR LF; an empty list gives just the line end.
  record += "\r\n";
  return record;
}

std::unique_ptr<TStream> OpenLogFile(const std::string& file_name) {
  // Opens for reading and writing, creating the file if needed, and denies others write access
  // while it is open.
  return std::make_unique<THalvernFileStream>(file_name, fomOpenReadWriteOrCreate,
                                              famShareDenyWrite);
}

void SyslogDebugOutput(const std::string& line) {
  // The line is passed as an argument to "%s", so a '%' in the text is never read as a format.
  syslog(LOG_DEBUG, "%s", line.c_str());
}

// --- THalvernDebuggerLog -------------------------------------------------------

HALVERN_DEFINE_CLASS(THalvernDebuggerLog, THalvernAbstractLog)

THalvernDebuggerLog::THalvernDebuggerLog(bool show_debug_info, int32_t entry_limit)
    : THalvernDebuggerLog(show_debug_info, entry_limit, SyslogDebugOutput) {}

// The output function can be injected; the other constructor uses syslog.
THalvernDebuggerLog::THalvernDebuggerLog(bool show_debug_info, int32_t entry_limit,
                                         THalvernDebugOutput output)
    : THalvernAbstractLog(show_debug_info, entry_limit), FOutput(std::move(output)) {}

void THalvernDebuggerLog::AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                                   const std::string& name_space, TDateTime time_stamp,
                                   const std::string& user) {
  if (!Accepts(event_type)) return;
  WriteCountedLine(LogLineText(event_type, event_text, name_space, time_stamp, user), FOutput);
}

// --- THalvernConsoleLog --------------------------------------------------------

HALVERN_DEFINE_CLASS(THalvernConsoleLog, THalvernAbstractLog)

THalvernConsoleLog::THalvernConsoleLog(bool show_debug_info, int32_t entry_limit)
    : THalvernConsoleLog(show_debug_info, entry_limit, std::cout) {}

THalvernConsoleLog::THalvernConsoleLog(bool show_debug_info, int32_t entry_limit,
                                       std::ostream& output)
    : THalvernAbstractLog(show_debug_info, entry_limit), FOutput(output) {}

void THalvernConsoleLog::AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                                  const std::string& name_space, TDateTime time_stamp,
                                  const std::string& user) {
  if (!Accepts(event_type)) return;
  // The prefix follows the entry's type, for example "<3>" for an error.
  const std::string prefix = FJournalPrefixes ? JournalLevelText(JournalLevel(event_type)) : "";
  WriteCountedLine(prefix + LogLineText(event_type, event_text, name_space, time_stamp, user),
                   [this](const std::string& line) { WriteLine(line); });
}

void THalvernConsoleLog::WriteLine(const std::string& line) {
  // Line and line end go out in one write and at once, so that the output
  // reads whole lines even where other output of the process is mixed in.
  const std::string text = line + '\n';
  FOutput.write(text.data(), static_cast<std::streamsize>(text.size()));
  FOutput.flush();
  if (!FOutput) {
    // Cleared so that the next line is tried again.
    FOutput.clear();
    throw EWriteError("Stream write error");
  }
}

// --- THalvernTextLog -----------------------------------------------------------

HALVERN_DEFINE_CLASS(THalvernTextLog, THalvernAbstractLog)

THalvernTextLog::THalvernTextLog(const std::string& file_name, int32_t buffer_limit,
                                 bool show_debug_info, int32_t entry_limit)
    : THalvernTextLog(file_name, buffer_limit, show_debug_info, entry_limit, OpenLogFile) {}

THalvernTextLog::THalvernTextLog(const std::string& file_name, int32_t buffer_limit,
                                 bool show_debug_info, int32_t entry_limit,
                                 const THalvernLogFileOpener& open)
    : THalvernAbstractLog(show_debug_info, entry_limit),
      FBufferLimit(buffer_limit),
      FFileName(TimeStampedFileName(file_name, Now())) {
  try {
    FFileStream = OpenAtEnd(open, FFileName);
  } catch (const std::exception& e) {
    // A failed open leaves FFileStream empty instead of throwing from the constructor.
    ReportError(e);
  }
}

THalvernTextLog::~THalvernTextLog() {
  // Lines still buffered are written when the log is destroyed.
  FlushBuffer();
}

void THalvernTextLog::AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                               const std::string& name_space, TDateTime time_stamp,
                               const std::string& user) {
  if (!Accepts(event_type)) return;
  WriteCountedLine(LogLineText(event_type, event_text, name_space, time_stamp, user),
                   [this](const std::string& line) { FBuffer.push_back(line); });
  // The buffer is written once it holds buffer_limit lines; a limit of 1 or less writes each line
  // at once.
  if (static_cast<int64_t>(FBuffer.size()) >= FBufferLimit) FlushBuffer();
}

void THalvernTextLog::FlushBuffer() {
  if (FBuffer.empty()) return;
  const std::string text = StringListText(FBuffer);
  // Cleared before writing, so lines whose write fails are dropped and not retried.
  FBuffer.clear();
  // Without a file the lines are dropped: the failed open was reported once.
  if (!FFileStream) return;
  try {
    // The system's code page is UTF-8, the form the lines already have.
    WriteText(*FFileStream, text);
  } catch (const std::exception& e) {
    ReportError(e);
  }
}

// --- THalvernCSVLog ------------------------------------------------------------

HALVERN_DEFINE_CLASS(THalvernCSVLog, THalvernAbstractLog)

THalvernCSVLog::THalvernCSVLog(const std::string& file_name, bool show_debug_info,
                               int32_t entry_limit)
    : THalvernCSVLog(file_name, show_debug_info, entry_limit, OpenLogFile) {}

THalvernCSVLog::THalvernCSVLog(const std::string& file_name, bool show_debug_info,
                               int32_t entry_limit, const THalvernLogFileOpener& open)
    : THalvernAbstractLog(show_debug_info, entry_limit),
      FFileName(TimeStampedFileName(file_name, Now())) {
  try {
    FFileStream = OpenAtEnd(open, FFileName);
    // Only a new file starts with the mark; one that is appended to has it already.
    if (FFileStream->Position() == 0) WriteText(*FFileStream, kUtf8ByteOrderMark);
  } catch (const std::exception& e) {
    // Reset so that a file whose mark could not be written is not used; AddEntry then ignores
    // entries.
    FFileStream.reset();
    ReportError(e);
  }
}

void THalvernCSVLog::AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                              const std::string& name_space, TDateTime time_stamp,
                              const std::string& user) {
  // Without an open file, entries are neither written nor counted.
  if (!Accepts(event_type) || !FFileStream) return;
  try {
    const TStringList values = {FormatDateTime("dd.mm.yyyy", time_stamp),
                                FormatDateTime("hh:mm:ss", time_stamp),
                                user,
                                name_space,
                                LogEventTypeText(event_type),
                                event_text};
    // One write per record, so that a record is never split in the file.
    WriteText(*FFileStream, CSVRecordText(values, kCSVSeparator));
    // Counted only after the record was written.
    CountEntry();
  } catch (const std::exception& e) {
    ReportError(e);
  }
}
