// ferulan-config test-connection: can the gateway reach the central server
// with these settings? The test walks the gateway's conversation one step
// at a time, each on its own, timed and with a bounded wait:
//
//   resolve the name      the first IPv4 address, as the connect takes it
//   connect               the TCP connection, held for the steps after it
//   log in                with the gateway's client version and credentials
//   index page            one page call for the plan file's index, made as
//                         the gateway makes it for "?type=index"
//   log off
//
// Each step prints its line as it starts and its outcome (ok with its time
// in milliseconds, or the time it failed after and what went wrong in plain
// words); the first failure ends the test. The password is never printed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/HalvernGuid.h"
#include "options/FRLExchangeTimeout.h"

// The gateway's exchange time-out when the environment gives none.
inline constexpr uint32_t kDefaultConnectionStepWait = kFRLDefaultExchangeTimeout;

struct TConnectionTestSettings {
  std::string ServerAddress;
  // Only the low 16 bits reach the connection, as in the gateway.
  uint32_t ServerPort = 0;
  std::string UserName;
  std::string Password;
  TGUID FileID;
  // How long each step waits for an answer, in milliseconds; the connect
  // waits no longer than the channel's connect time-out (10 s) either.
  uint32_t StepWait = kDefaultConnectionStepWait;
};

// Runs the steps and prints the report to `out`; true when every step passed.
bool RunConnectionTest(const TConnectionTestSettings& settings, std::ostream& out);
