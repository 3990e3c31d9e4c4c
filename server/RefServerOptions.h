// The command line of ferulan-refserver and the client versions it speaks.
//
// TRefServerOptions holds what the options set; ParseRefServerOptions reads
// them from the arguments (without the program name) and raises
// ERefServerUsageError for anything it does not understand. TRefVersion is a
// dotted client version ("6.0.173") as the login exchange carries it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/HalvernExceptions.h"

class ERefServerUsageError : public EHalvernException {
 public:
  using EHalvernException::EHalvernException;
};

// A dotted version of up to three numbers; missing parts count as 0.
struct TRefVersion {
  int Major = 0;
  int Minor = 0;
  int Release = 0;

  // Nothing when the text is not one to three dot-separated numbers.
  static bool TryParse(const std::string& text, TRefVersion& version);
  auto operator<=>(const TRefVersion&) const = default;
};

// The newest major version of the protocol this server speaks.
inline constexpr int kRefProtocolMajorVersion = 6;

struct TRefServerOptions {
  std::string ListenHost = "127.0.0.1";
  uint16_t ListenPort = 8100;
  // The plan data folder with users.json; empty means the demo folder.
  std::string DataFolder;
  int Threads = 16;
  int SessionTimeoutSeconds = 30 * 60;
  int IdleTimeoutSeconds = 10;
  int MaxSessions = 10000;
  TRefVersion MinVersion{6, 0, 0};
  bool HashPassword = false;
  bool ShowHelp = false;
  bool ShowVersion = false;
};

// `environment_data` is the value of FERULAN_REFSERVER_DATA (empty when
// unset); --data wins over it.
TRefServerOptions ParseRefServerOptions(const std::vector<std::string>& arguments,
                                        const std::string& environment_data);
std::string RefServerUsage(const std::string& program);
// Reads "ADDR:PORT" given to `option`; raises ERefServerUsageError naming
// the option for anything else.
void ParseRefAddress(const std::string& option, const std::string& text, std::string& host,
                     uint16_t& port);
// The demo folder: installed, <prefix>/share/ferulan/refserver/demo beside
// <prefix>/bin; else the one of the sources, as seen from a binary in
// build/bin: <binary folder>/../../server/demo.
std::string DefaultRefDataFolder(const std::string& executable_path);
