// TFRLInfoServerLogger: the gateway's request log, one text file of lines in
// UTF-16 little-endian without byte-order mark, each ended by CR LF. Lines
// are only appended, one whole line per append under one lock, from any
// number of threads. A line that cannot be written (no path, no folder, file
// in use) is lost without error: logging never fails a call.
//
// The logger keeps its own copy of the log settings, replaced by
// SetLogOptions when the configuration is reloaded. Neither Log looks at
// IsActive; the callers do.
#pragma once

#include <string>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "options/FRLInfoServerOptions.h"
#include "platform/Isapi.h"

class TFRLInfoServerRequest;

class TFRLInfoServerLogger {
 public:
  explicit TFRLInfoServerLogger(const TFRLInfoServerLogOptions& log_options);
  TFRLInfoServerLogger(const TFRLInfoServerLogger&) = delete;
  TFRLInfoServerLogger& operator=(const TFRLInfoServerLogger&) = delete;
  virtual ~TFRLInfoServerLogger();

  TFRLInfoServerLogOptions LogOptions() const;
  void SetLogOptions(const TFRLInfoServerLogOptions& log_options);

  // Appends `message` + CR LF.
  void Log(const std::string& message);
  // Appends "<prefix> <timestamp>: " and the request's optional fields
  // (date, " - " address, " " query string, " - " browser) chosen by
  // LogFields. The values of PASSWORD and KEY in the query string are
  // written as "***".
  void Log(const std::string& prefix, const TFRLInfoServerRequest& request);

  // Appends `message` to the host's own log entry of the call.
  static void AddServerLog(const std::string& message, EXTENSION_CONTROL_BLOCK& ecb);

 private:
  mutable THalvernCriticalSection FCriticalSection;
  TFRLInfoServerLogOptions FLogOptions HALVERN_GUARDED_BY(FCriticalSection);
};

// The log timestamp of `value`: regional short date and long time, ":" and
// the milliseconds as three digits ("12.12.2026 14:05:09:123").
std::string FRLLogTimestamp(TDateTime value);
