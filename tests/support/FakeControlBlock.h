// TFakeCall: one HTTP call as a host would hand it to the extension, for
// tests that drive the gateway in-process. It answers the control block's
// callbacks from its own fields and records what the extension does with
// them: the server variables asked for, the ReadClient sizes, every
// WriteClient with its flags, the text appended to the host's log.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Isapi.h"

struct TFakeWrite {
  std::string Bytes;
  uint32_t Flags = 0;
};

class TFakeCall {
 public:
  std::string Method = "GET";
  std::string QueryString;
  // Server variables by name ("SCRIPT_NAME", "HTTP_USER_AGENT", ...).
  std::map<std::string, std::string> Variables;
  // The whole body; the control block carries its first `Available` bytes
  // (all of it when Available is unset), ReadClient hands out the rest.
  std::string Body;
  int64_t Available = -1;
  // Announced body length when it differs from Body.size() (a body that
  // arrives shorter than announced).
  int64_t TotalBytes = -1;
  // Whether WriteClient reports failure (the client has gone).
  bool WriteFails = false;

  // Recorded.
  std::vector<uint32_t> ReadSizes;  // requested size of each ReadClient
  std::vector<TFakeWrite> Writes;
  std::string ServerLog;

  // A control block whose ConnID points at this object. Valid while this
  // object lives and its Method, QueryString and Body are unchanged.
  EXTENSION_CONTROL_BLOCK Block();

  // Everything written, header block and body, in order.
  std::string Written() const;

  // Where the next ReadClient continues in Body.
  size_t ReadPosition = 0;
};
